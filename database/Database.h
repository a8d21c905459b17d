#pragma once

#include "database/ConnectionParams.h"

#include <memory>
#include <string>

namespace kestrin::firebird {

class Attachment;

// One attachment to a database file through the embedded engine.
class Database {
public:
    Database();
    ~Database(); // detaches without committing and without throwing
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::string DBName;
    std::string LibraryName;
    ConnectionParams DBParams;
    int SQLDialect = 1; // the statements' from the next Open on

    void Open();
    // Drops the statements and rolls back the transactions still active, then detaches.
    void Close();
    bool Connected() const;
    // Whether each change is written through to the disk at once.
    bool ForcedWrites() const;
    bool ReadOnly() const;
    // The engine's own version text, as "LI-V3.0.12.33787 Firebird 3.0".
    std::string EngineVersion() const;

private:
    friend class Transaction;
    friend class Query;

    int InfoNumber(char item) const;

    std::shared_ptr<Attachment> attachment_;
};

} // namespace kestrin::firebird
