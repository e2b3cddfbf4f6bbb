// Folio counters, default concepts and initial statuses, against each store database.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/exception.h"
#include "common/format_sql.h"
#include "data/baseline_install.h"
#include "data/baseline_schema.h"
#include "data/database_connection.h"
#include "data/store_db_fixture.h"
#include "data/transaction_guard.h"

namespace zant {
namespace {

using test::StoreDbTest;

// kStore and kDocType are the store and document type that every GetFolio call asks for. Cases
// seed rows with other values to show that those rows are never picked.
constexpr int kStore = 1;
constexpr int kDocType = 10;

// One seeded Folio row; Workstation is an SQL literal (NULL, '' or a name).
struct FolioRow {
  // By default a row has no padding (Length 0) and no prefix. OverrideParentID 0 means the row
  // hands out its own numbers; a non-zero value names the Folio row whose counter is used instead.
  FolioRow(int id, int storeID, int documentTypeID, std::string workstation, int number, int length = 0,
           std::string prefix = "", int overrideParentID = 0)
      : ID(id),
        StoreID(storeID),
        DocumentTypeID(documentTypeID),
        Workstation(std::move(workstation)),
        Number(number),
        Length(length),
        Prefix(std::move(prefix)),
        OverrideParentID(overrideParentID) {}
  int ID, StoreID, DocumentTypeID;
  std::string Workstation;
  int Number, Length;
  std::string Prefix;
  int OverrideParentID;
};

class NumberingTest : public StoreDbTest {
 protected:
  // Only the five tables these tests touch are created, each from its baseline field definitions.
  // A skipped database creates nothing.
  void SetUp() override {
    StoreDbTest::SetUp();
    if (IsSkipped()) return;
    for (const char* table : {"Folio", "ConfigurationGlobalOption", "Sync", "DocumentConcept", "DocumentType"})
      cnn->CreateTable(table, BaselineFieldDefs(*FindBaselineTable(table)));
  }

  // The UUID is derived from the ID (row 1 gets "FOLIO-1"), so seeded rows never collide. Every
  // row is active, with RecordStatusID 1.
  void Seed(const FolioRow& r) {
    cnn->Execute(
        "INSERT INTO [Folio]([ID], [UUID], [StoreID], [DocumentTypeID], [Workstation], [Number], [Length], [Prefix], "
        "[OverrideParentID], [RecordStatusID]) VALUES({0}, {1:s}, {2}, {3}, {4:nfq}, {5}, {6}, {7:s}, {8}, 1)",
        {r.ID, "FOLIO-" + std::to_string(r.ID), r.StoreID, r.DocumentTypeID, r.Workstation, r.Number, r.Length,
         r.Prefix, r.OverrideParentID});
  }

  // Deleting first leaves exactly one row for option 20004. Its value is stored as the text "1" or
  // "0".
  void SetPerWorkstation(bool on) {
    cnn->Execute("DELETE FROM [ConfigurationGlobalOption]");
    cnn->Execute(
        "INSERT INTO [ConfigurationGlobalOption]([UUID], [ConfigurationOptionDefinitionID], [Val]) "
        "VALUES('OPT-20004', 20004, {0:s})",
        {on ? "1" : "0"});
  }

  // Gives nullopt when no row has that ID, so an EXPECT_EQ against a number fails instead of
  // reading a default.
  std::optional<int> NumberOf(int id) {
    const Variant v = cnn->ExecuteScalar("SELECT [Number] FROM [Folio] WHERE [ID] = {0}", {id});
    return v.IsEmpty() ? std::nullopt : std::optional<int>(v.AsInt());
  }

  // The table name is formatted into the statement. Only fixed names from these tests are passed.
  std::int64_t Count(const std::string& table) {
    return cnn->ExecuteScalar(FormatSQL("SELECT COUNT(*) FROM [{0}]", {table})).AsInt64();
  }

  // targetStatus is spliced unquoted through {4:nfq}, so callers pass SQL text such as NULL, 0 or
  // 7.
  void AddConcept(int id, int documentTypeID, int isDefault, const std::string& targetStatus) {
    cnn->Execute(
        "INSERT INTO [DocumentConcept]([ID], [UUID], [DocumentTypeID], [Default], [TargetDocumentStatusID]) "
        "VALUES({0}, {1:s}, {2}, {3}, {4:nfq})",
        {id, "CONCEPT-" + std::to_string(id), documentTypeID, isDefault, targetStatus});
  }
};

// ---- GetFolio --------------------------------------------------------------------------------

struct FolioCase {
  std::string name;
  std::vector<FolioRow> rows;
  bool perWorkstation;
  std::string workstation;
  bool ignorePrefix;
  // The folio text GetFolio must return; prefix below is what it must write to its output
  // parameter.
  std::string folio;
  std::string prefix;
  std::vector<std::pair<int, int>> numbersAfter;  // Folio ID, Number
  int newRows;                                    // rows the call created
};

TEST_P(NumberingTest, GetFolioCases) {
  // Worked cases: Number 57, Length 6, Prefix A gives "A" + "000057" and advances the row to 58.
  // Number 1234567 with Length 3 keeps only "567". In the per-store mode the '' row is used even
  // though a 'POS1' row exists.
  const std::vector<FolioCase> cases{
      {"padded and prefixed",
       {{1, kStore, kDocType, "NULL", 57, 6, "A"}},
       false,
       "POS1",
       false,
       "A000057",
       "A",
       {{1, 58}},
       0},
      {"prefix ignored, still returned",
       {{1, kStore, kDocType, "NULL", 57, 6, "A"}},
       false,
       "POS1",
       true,
       "000057",
       "A",
       {{1, 58}},
       0},
      {"longer number keeps its last digits",
       {{1, kStore, kDocType, "''", 1234567, 3, ""}},
       false,
       "",
       false,
       "567",
       "",
       {{1, 1234568}},
       0},
      {"no padding when the length is not positive",
       {{1, kStore, kDocType, "NULL", 57, -2, ""}},
       false,
       "",
       false,
       "57",
       "",
       {{1, 58}},
       0},
      {"per store: empty workstation row is shared",
       {{1, kStore, kDocType, "''", 5}, {2, kStore, kDocType, "'POS1'", 90}},
       false,
       "POS1",
       false,
       "5",
       "",
       {{1, 6}, {2, 90}},
       0},
      {"per workstation: the workstation's own row",
       {{1, kStore, kDocType, "NULL", 5}, {2, kStore, kDocType, "'POS1'", 90}},
       true,
       "POS1",
       false,
       "90",
       "",
       {{1, 5}, {2, 91}},
       0},
      {"per workstation: a workstation without a row starts at 1",
       {{1, kStore, kDocType, "NULL", 5}, {2, kStore, kDocType, "'POS1'", 90}},
       true,
       "POS2",
       false,
       "1",
       "",
       {{1, 5}, {2, 90}},
       1},
      {"override parent draws from the other row",
       {{1, kStore, kDocType, "NULL", 3, 0, "", 2}, {2, kStore, 99, "NULL", 700, 5, "P"}},
       false,
       "",
       false,
       "P00700",
       "P",
       {{1, 3}, {2, 701}},
       0},
      {"other store and document type are not used",
       {{1, 2, kDocType, "NULL", 40}, {2, kStore, kDocType + 1, "NULL", 50}},
       false,
       "",
       false,
       "1",
       "",
       {{1, 40}, {2, 50}},
       1},
  };
  // The per-workstation setting is read from option 20004, or passed by a caller that read
  // it already (the option then says the opposite and must not count).
  for (const bool passed : {false, true}) {
    // Tables are cleared before each case, so the cases do not depend on one another.
    for (const FolioCase& c : cases) {
      SCOPED_TRACE(c.name + (passed ? ", setting passed" : ""));
      cnn->Execute("DELETE FROM [Folio]");
      cnn->Execute("DELETE FROM [Sync]");
      for (const auto& row : c.rows) Seed(row);
      // When the setting is passed, the option is set to its opposite. A result that matches can
      // then only come from the passed value.
      SetPerWorkstation(passed ? !c.perWorkstation : c.perWorkstation);

      // "untouched" is a sentinel. Every case expects GetFolio to overwrite it, even with "" when
      // the counter row has no prefix.
      std::string prefix = "untouched";
      const std::optional<bool> setting = passed ? std::optional<bool>(c.perWorkstation) : std::nullopt;
      EXPECT_EQ(cnn->GetFolio(kStore, c.workstation, kDocType, c.ignorePrefix, &prefix, setting), c.folio);
      EXPECT_EQ(prefix, c.prefix);
      for (const auto& [id, number] : c.numbersAfter) EXPECT_EQ(NumberOf(id), number) << "Folio " << id;
      // Only the cases with no matching row create one. For example, POS2 in per-workstation mode
      // starts at "1" and adds one row.
      EXPECT_EQ(Count("Folio"), static_cast<std::int64_t>(c.rows.size()) + c.newRows);
      // Each call queues exactly one Sync row, whether it advanced an existing counter or created
      // a new one.
      EXPECT_EQ(Count("Sync"), 1);
    }
  }
}

// With no counter row the first folio is "1", and the created row already stores 2 as the next
// number.
TEST_P(NumberingTest, FirstFolioCreatesTheCounterRowAndQueuesIt) {
  for (bool perWorkstation : {false, true}) {
    SCOPED_TRACE(perWorkstation ? "per workstation" : "per store");
    cnn->Execute("DELETE FROM [Folio]");
    cnn->Execute("DELETE FROM [Sync]");
    SetPerWorkstation(perWorkstation);

    // The workstation is stored on the new row only in per-workstation mode; per store it is
    // stored as "".
    EXPECT_EQ(cnn->GetFolio(kStore, "POS1", kDocType), "1");
    DataSet row = cnn->SelectDataSet("SELECT * FROM [Folio]");
    ASSERT_EQ(row.RecordCount(), 1u);
    row.First();
    EXPECT_EQ(row.Value("Number").AsInt(), 2);
    EXPECT_EQ(row.Value("Length").AsInt(), 0);
    EXPECT_EQ(row.Value("StoreID").AsInt(), kStore);
    EXPECT_EQ(row.Value("DocumentTypeID").AsInt(), kDocType);
    EXPECT_EQ(row.Value("RecordStatusID").AsInt(), 1);
    EXPECT_EQ(row.Value("Workstation").AsString(), perWorkstation ? "POS1" : "");
    const std::string uuid = row.Value("UUID").AsString();
    // 36 is the length of a UUID in its usual hyphenated text form.
    EXPECT_EQ(uuid.size(), 36u);

    DataSet sync = cnn->SelectDataSet("SELECT * FROM [Sync]");
    ASSERT_EQ(sync.RecordCount(), 1u);
    sync.First();
    // The queued Sync row points at the new Folio row through its UUID, with the table name in
    // upper case.
    EXPECT_EQ(sync.Value("UUID").AsString(), uuid);
    EXPECT_EQ(sync.Value("TableName").AsString(), "FOLIO");

    EXPECT_EQ(cnn->GetFolio(kStore, "POS1", kDocType), "2");  // the new row is found again
    EXPECT_EQ(Count("Folio"), 1);
  }
}

// Row 1 names override parent 42, which does not exist. The failure must leave Number 8 and must
// queue nothing.
TEST_P(NumberingTest, MissingOverrideParentFailsAndChangesNothing) {
  SetPerWorkstation(false);
  Seed({1, kStore, kDocType, "NULL", 8, 0, "", 42});
  EXPECT_THROW(cnn->GetFolio(kStore, "", kDocType), Exception);
  EXPECT_EQ(NumberOf(1), 8);
  EXPECT_EQ(Count("Folio"), 1);
  EXPECT_EQ(Count("Sync"), 0);
}

// GetFolio runs inside a transaction that is never committed. When the guard goes out of scope the
// increment is undone, so the same "10" is handed out again.
TEST_P(NumberingTest, RolledBackDocumentConsumesNoNumber) {
  SetPerWorkstation(false);
  Seed({1, kStore, kDocType, "NULL", 10});
  {
    // The connection lock is taken before the transaction starts, the same order the concurrent
    // test uses.
    TConnectionLock lock(*cnn);
    TTransactionGuard transaction(*cnn);
    EXPECT_EQ(cnn->GetFolio(kStore, "", kDocType), "10");
  }  // no commit
  EXPECT_EQ(NumberOf(1), 10);
  EXPECT_EQ(cnn->GetFolio(kStore, "", kDocType), "10");
}

// Every thread draws folios inside the write pattern: the write section (per-thread
// connections only), the connection's monitor, a transaction.
TEST_P(NumberingTest, ConcurrentWritersGetDistinctConsecutiveNumbers) {
  // 8 threads times 200 draws gives 1600 folios. They must be exactly 1..1600, and the stored
  // Number must end at 1601.
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  SetPerWorkstation(false);

  std::recursive_mutex writeSection;
  std::vector<std::vector<std::string>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<TDataBaseConnection> own;
      TDataBaseConnection* connection = cnn.get();
      // With per-thread connections each thread opens its own connection and sets CanLock to
      // false. The shared recursive mutex below then serialises the writers. Without per-thread
      // connections every thread uses cnn and relies on TConnectionLock.
      if (db->PerThreadConnections()) {
        own = db->Connect();
        own->CanLock = false;
        connection = own.get();
      }
      // Failures are caught and reported inside the thread, because an exception escaping a
      // std::thread calls std::terminate.
      try {
        for (int i = 0; i < kPerThread; ++i) {
          std::unique_lock<std::recursive_mutex> section(writeSection, std::defer_lock);
          if (!connection->CanLock) section.lock();
          TConnectionLock lock(*connection);
          TTransactionGuard transaction(*connection);
          drawn[t].push_back(connection->GetFolio(kStore, "", kDocType));
          transaction.Commit();
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "thread " << t << ": " << e.what();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<int> numbers;
  for (const auto& folios : drawn)
    for (const auto& folio : folios) numbers.push_back(std::stoi(folio));
  std::sort(numbers.begin(), numbers.end());
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // After sorting, position i must hold i + 1. Any duplicate or gap breaks this at the first bad
  // index.
  for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], static_cast<int>(i) + 1) << "at " << i;
  EXPECT_EQ(cnn->ExecuteScalar("SELECT [Number] FROM [Folio]").AsInt(), kThreads * kPerThread + 1);
  EXPECT_EQ(Count("Folio"), 1);
  // Every draw queued its own Sync row, even though only one Folio row exists.
  EXPECT_EQ(Count("Sync"), kThreads * kPerThread);
}

// ---- concepts and statuses ---------------------------------------------------------------------

TEST_P(NumberingTest, DocumentConceptIDNeedsExactlyOneDefault) {
  // The names matter because the error message quotes the document type's name.
  cnn->Execute(
      "INSERT INTO [DocumentType]([ID], [UUID], [Name]) VALUES(10, 'T10', 'Venta'), (11, 'T11', 'Apartado'), "
      "(12, 'T12', 'Traspaso')");
  AddConcept(1, 10, 0, "NULL");
  AddConcept(2, 10, 1, "NULL");  // the only default of type 10
  AddConcept(3, 11, 1, "NULL");
  AddConcept(4, 11, 1, "NULL");  // two defaults for type 11
  AddConcept(5, 12, 0, "NULL");  // none for type 12
  EXPECT_EQ(cnn->GetDocumentConceptID(10), 2);
  struct Case {
    int documentTypeID;
    std::string message;
  };
  // Type 13 has no DocumentType row, so its name appears empty inside the quotes.
  for (const Case& c : std::vector<Case>{
           {11, "No hay un unico concepto definido para el documeto: \"Apartado\""},
           {12, "No hay un unico concepto definido para el documeto: \"Traspaso\""},
           {13, "No hay un unico concepto definido para el documeto: \"\""},
       }) {
    try {
      cnn->GetDocumentConceptID(c.documentTypeID);
      ADD_FAILURE() << "no error for type " << c.documentTypeID;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A NULL target and a target of 0 both fall back to the caller's default of 4; only 7 replaces it.
TEST_P(NumberingTest, DocumentStatusFallsBackToTheCallersDefault) {
  AddConcept(1, 10, 1, "NULL");
  AddConcept(2, 10, 0, "0");
  AddConcept(3, 10, 0, "7");
  EXPECT_EQ(cnn->GetDocumentStatusID(1, 4), 4);
  EXPECT_EQ(cnn->GetDocumentStatusID(2, 4), 4);
  EXPECT_EQ(cnn->GetDocumentStatusID(3, 4), 7);
  EXPECT_EQ(cnn->GetDocumentStatusID(99, 4), 4);  // no such concept
}

// Runs every TEST_P of this fixture against each store database of the suite.
INSTANTIATE_STORE_DB_TEST(NumberingTest);

}  // namespace
}  // namespace zant
