#pragma once

// Inside the engine only: the database layer's objects of the run's connection.
#include "copydb/CopyConnection.h"
#include "database/Database.h"
#include "database/Query.h"
#include "database/Transaction.h"

namespace kestrin {

struct CopyConnection::Parts {
    firebird::Database FIBDatabase1;
    firebird::Transaction pFIBTransaction1{FIBDatabase1}; // the read transaction
    firebird::Transaction PFIBTransaction2{FIBDatabase1}; // the update transaction
    firebird::Query pFIBQuery1{FIBDatabase1, pFIBTransaction1};
    firebird::Query PFIBQuery2{FIBDatabase1, PFIBTransaction2}; // a patient's update
    firebird::Query PFIBQuery3{FIBDatabase1, PFIBTransaction2}; // a patient's tests
};

} // namespace kestrin
