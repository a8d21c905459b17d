#include "engine/ScanStep.h"

#include "copydb/CopyConnectionParts.h"
#include "engine/Messages.h"
#include "engine/RunHost.h"
#include "engine/SortFailure.h"
#include "firebird/DatabaseError.h"
#include "support/Cleanup.h"
#include "support/RunTimings.h"
#include "testdata/TestDataRewriter.h"
#include "text/FixedDateFormat.h"
#include "text/Text1252.h"

#include <string>

namespace kestrin {
namespace {

constexpr int kBatchSize = 1000;

} // namespace

ScanStep::ScanStep(RunHost& host, RunProgress& progress, CopyConnection& connection,
                   PatientRunState& state, OriginalIdentities& originals, RunTimings& timings,
                   std::function<void(RunPoint)> atPoint)
    : host_(host), progress_(progress), connection_(connection), state_(state),
      originals_(originals), timings_(timings), atPoint_(std::move(atPoint)),
      batchMark_(state.IdentityCounter / kBatchSize) {}

ScanStep::~ScanStep() = default;

std::optional<std::string> ScanStep::Run(std::int32_t rowTotal, const std::string& copyFolder,
                                         const DownloadsColumns& columns,
                                         std::function<void(const std::stop_token&)> filesCopied,
                                         const std::function<void()>& originalsRead) {
    host_.SetStatusText(messages::kStatusAnonymising);
    progress_.Enter(RunPhase::Scan);
    {
        const TimedSection timed(timings_.Open);
        Prepare(copyFolder, columns, std::move(filesCopied));
    }
    if (originalsRead) {
        originalsRead();
    }
    const TimedSection timed(timings_.Scan);
    return WithCleanup(
        [&] {
            std::optional<std::string> failure = ScanRows(rowTotal);
            // The files of the patients done are rewritten before the scan ends, however it ends
            // but by an error or a stop, which leave the rest as it is.
            rewriter_->Finish(state_.FilesRewritten, state_.FilesSkipped, timings_.FileRewrites,
                              timings_.FilesWaited);
            return failure;
        },
        [&] { CloseScan(); });
}

void ScanStep::Prepare(const std::string& copyFolder, const DownloadsColumns& columns,
                       std::function<void(const std::stop_token&)> filesCopied) {
    CopyConnection::Parts& db = connection_.Inside();
    triggers_.Disable(db.PFIBQuery2, db.PFIBTransaction2);
    db.pFIBTransaction1.StartTransaction();
    // The check's own reading of every identity, before any row changes.
    originals_ = OriginalIdentities{};
    originals_.Read(db.pFIBQuery1);
    state_.TakenIdentities = ReadTakenIdentities(db.pFIBQuery1);
    state_.DateOfBirthText = ToCodePage1252(FormatFixedDateTime(0));
    if (columns.DateOfBirthWithoutTime) {
        state_.DateOfBirthText = state_.DateOfBirthText.substr(0, state_.DateOfBirthText.find(' '));
    }
    rewriter_ =
        std::make_unique<TestDataRewriter>(copyFolder, state_.Fault, std::move(filesCopied));
    state_.Columns = columns.Identity;
    // Sorted rather than walked along the name index: the scan must meet each row once, with
    // the values it had when the run began, while batches of renamed rows are committed. Only
    // the two columns it compares are sorted, so memory stays flat in the size of the archive.
    db.pFIBQuery1.SetSQL(PatientScanText(state_.Columns));
}

std::optional<std::string> ScanStep::ScanRows(std::int32_t rowTotal) {
    CopyConnection::Parts& db = connection_.Inside();
    try {
        db.pFIBQuery1.ExecQuery(); // sorts every row before the first comes
    } catch (const firebird::EDatabaseError& error) {
        if (!error.SortFailed()) {
            throw;
        }
        return SortFailureText(messages::kSortFailed, error.what());
    }
    const firebird::Field name = db.pFIBQuery1.FieldByName("PatientName");
    const firebird::Field id = db.pFIBQuery1.FieldByName("PatientID");
    state_.Columns.NameIsChar = name.IsFixedLengthText();
    state_.Columns.IdIsChar = id.IsFixedLengthText();
    SetPatientStatementTexts(db.PFIBQuery2, db.PFIBQuery3, state_.Columns);
    db.PFIBTransaction2.StartTransaction();
    std::int32_t rowsScanned = 0;
    while (!db.pFIBQuery1.Eof()) {
        const std::string rowName = name.AsString();
        const bool samePatient = state_.PatientStarted && rowName == state_.PreviousName &&
                                 id.AsString() == state_.PreviousId;
        if (!samePatient) {
            if (std::optional<std::string> failure = WorkOnPatient(rowName, id.AsString())) {
                return failure;
            }
            atPoint_(RunPoint::PatientDone);
        }
        if (state_.KeepKey) {
            ++state_.Key.back().Rows;
        }
        ++rowsScanned;
        if (state_.IdentityCounter % 10 == 0 || rowsScanned == rowTotal) {
            progress_.Advance(RunPhase::Scan, static_cast<double>(rowsScanned) / rowTotal);
        }
        db.pFIBQuery1.Next();
    }
    return std::nullopt;
}

std::optional<std::string> ScanStep::WorkOnPatient(const std::string& name, const std::string& id) {
    CopyConnection::Parts& db = connection_.Inside();
    // Leaving the patient, however that happens, applies its batch commit.
    return WithCleanup(
        [&]() -> std::optional<std::string> {
            switch (ReplacePatientIdentity(state_, name, id, db.PFIBQuery2, db.PFIBQuery3,
                                           *rewriter_, timings_)) {
            case PatientOutcome::UpdateFailed:
                return std::string(messages::kUpdateFailed) + "\n" + state_.FailureText;
            case PatientOutcome::SelectionFailed:
                return std::string(messages::kSelectionFailed) + "\n" + state_.FailureText;
            case PatientOutcome::Done:
                break;
            }
            return std::nullopt;
        },
        [&] { ApplyBatchCommitRule(); });
}

// Commits once per 1000 identities; skipped numbers may pass over a multiple of 1000.
void ScanStep::ApplyBatchCommitRule() {
    if (state_.IdentityCounter / kBatchSize == batchMark_) {
        return;
    }
    batchMark_ = state_.IdentityCounter / kBatchSize;
    const TimedSection timed(timings_.Commits);
    firebird::Transaction& update = connection_.Inside().PFIBTransaction2;
    if (update.Active()) {
        update.Commit();
    }
    update.StartTransaction();
}

void ScanStep::CloseScan() {
    CopyConnection::Parts& db = connection_.Inside();
    const TimedSection timed(timings_.Commits);
    db.pFIBQuery1.Close();
    if (db.pFIBTransaction1.Active()) {
        db.pFIBTransaction1.Commit();
    }
    if (db.PFIBTransaction2.Active()) {
        db.PFIBTransaction2.Commit();
    }
    // The copy behaves like the archive once imported.
    triggers_.Restore(db.PFIBQuery2, db.PFIBTransaction2);
}

} // namespace kestrin
