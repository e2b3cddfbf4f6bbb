/*
 * Tests the rules that TPOS and its subclasses apply around queries: how a filter is appended,
 * when a query goes to the central server, release of field-type rules and locks, item status
 * caching, and the read and write patterns. FakeCentral records each call with its method and
 * parameters, and notes whether the watched local connection was locked at that moment. TestPOS
 * exposes ReadLocked, WriteInTransaction and SQL, so the patterns and the last SQL text can be
 * checked directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "central/rpc_client.h"
#include "common/exception.h"
#include "common/format_sql.h"
#include "pos/pos_fixture.h"
#include "pos/queries.h"

namespace zant::test {
namespace {

using namespace std::chrono_literals;

class PosRulesTest : public PosTest {};

// Opens the protected patterns of the core to the tests (on the query subject, whose
// GetWarehouses runs the remote-data switch).
class TestPOS : public TPOSQueries {
 public:
  using TPOSQueries::ReadLocked;
  using TPOSQueries::SQL;
  using TPOSQueries::TPOSQueries;
  using TPOSQueries::WriteInTransaction;
};

//! A central server that refuses every session.
class TRefusingCentral final : public ICentralLink {
 public:
  // Open throws on every call and Test reports false, so any remote query through this link fails
  // with this server method error before anything is sent.
  TCentralSession Open() const override { throw EServerMethodError("central refused", 1, "Exception"); }
  bool Test() const override { return false; }
};

// ---- filter statements and the remote-data switch ------------------------------------------

TEST(PrepareFilterStatementTest, EmptyStaysEmptyOtherwiseAndOnANewLine) {
  // Only the exact empty string counts as "no filter", and whitespace is not trimmed. Any other
  // text, even one space, gets " AND" and a CR LF in front, so it can follow an existing
  // condition.
  EXPECT_EQ(TPOS::PrepareFilterStatement(""), "");
  EXPECT_EQ(TPOS::PrepareFilterStatement("ID=5"), " AND\r\nID=5");
  EXPECT_EQ(TPOS::PrepareFilterStatement(" "), " AND\r\n ");
}

// With the remote flag, the warehouse query becomes a single GL_OpenQuery call. Its only parameter
// is the same text the object keeps in SQL(), and the central packet is returned unchanged. The
// text ends on a "WHERE 1=1" line. An empty filter leaves "WHERE 1=1 \r\n", while "Warehouse.ID=5"
// gives two spaces before AND, one from the base line and one from the prefix.
TEST_P(PosRulesTest, RemoteWarehousesRunOnlyOnTheCentralServerWithTheFormattedText) {
  FakeCentral central;
  DataSet answer({FieldDef{"Central", FieldKind::Integer}});
  answer.AppendRow({Variant(42)});
  central.answer = ToPacket(answer);
  // Lets the fake note, in localLocked, whether the local connection was locked when each call
  // arrived.
  central.watched = &Cnn();
  TestPOS pos(Rid(), central.Link());

  for (const auto& [filter, tail] : {std::pair<std::string, std::string>{"", "WHERE 1=1 \r\n"},
                                     {"Warehouse.ID=5", "WHERE 1=1  AND\r\nWarehouse.ID=5\r\n"}}) {
    SCOPED_TRACE(filter);
    // Cleared before each case, so calls[0] is always this case's call.
    central.calls.clear();
    const Variant result = pos.GetWarehouses(filter, true);
    EXPECT_EQ(FromPacket(result), answer);  // the central packet, unchanged
    ASSERT_EQ(central.calls.size(), 1u);
    EXPECT_EQ(central.calls[0].method, "GL_OpenQuery");
    ASSERT_EQ(central.calls[0].params.size(), 1u);
    const std::string sent = central.calls[0].params[0].AsString();
    EXPECT_EQ(sent, pos.SQL());
    EXPECT_TRUE(sent.starts_with("SELECT\r\n  Warehouse.*,\r\n")) << sent;
    EXPECT_TRUE(sent.ends_with("LEFT JOIN Store ON Store.ID=Warehouse.StoreID\r\n" + tail)) << sent;
    EXPECT_FALSE(central.calls[0].localLocked);
  }

  // The same text runs locally without the flag, and the central server is not asked.
  central.calls.clear();
  // Without the flag, the same text runs on the local connection. Warehouse 10 yields one row, and
  // no central call is made.
  const DataSet local = FromPacket(pos.GetWarehouses("Warehouse.ID=10", false));
  EXPECT_EQ(local.RecordCount(), 1u);
  EXPECT_TRUE(central.calls.empty());
  EXPECT_TRUE(pos.SQL().ends_with("WHERE 1=1  AND\r\nWarehouse.ID=10\r\n"));
}

// Another thread holds a read scope on the shared connection while the remote warehouse query
// runs. The query must still finish within ten seconds, which shows it does not wait for the local
// monitor. The first promise makes sure the scope is open before the query starts.
TEST_P(PosRulesTest, RemoteQueryDoesNotWaitForTheLocalConnection) {
  if (GetParam() != "SQLite") GTEST_SKIP() << "only the shared connection has a monitor";
  FakeCentral central;
  central.answer = ToPacket(DataSet({FieldDef{"X", FieldKind::Integer}}));
  TDataBaseConnection& shared = Cnn();

  std::promise<void> locked, release;
  std::jthread holder([&] {
    TReadScope read(shared);  // another workstation's long read
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  auto remote = std::async(std::launch::async, [&] {
    TPOSQueries pos(Rid(), central.Link());
    return pos.GetWarehouses("", true);
  });
  // The release is signalled before asserting, so the holder can leave its scope. The jthread then
  // joins in its destructor even if the query did block.
  const bool finished = remote.wait_for(10s) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(finished) << "the remote query waited for the local monitor";
  // get waits for the query if it was still blocked and rethrows any exception it raised.
  remote.get();
}

// Open's EServerMethodError must reach the caller with its message intact, and the local
// connection must not be left locked.
TEST_P(PosRulesTest, RemoteFailureTravelsUnchanged) {
  TPOSQueries pos(Rid(), std::make_shared<TRefusingCentral>());
  try {
    pos.GetWarehouses("", true);
    FAIL() << "no exception";
  } catch (const EServerMethodError& e) {
    EXPECT_STREQ(e.what(), "central refused");
  }
  EXPECT_FALSE(Cnn().IsLocked());
}

// The file bytes from the central server come back unchanged. The single call carries the caller's
// request info, which decodes back to store 1, machine CAJA1 and user 7, and it is made without
// the local lock.
TEST_P(PosRulesTest, LogMeInRescueFileIsRelayedWithTheCallersIdentity) {
  FakeCentral central;
  central.answer = Variant(Bytes{'L', 'M', 'I'});
  central.watched = &Cnn();
  TPOSQueries pos(Rid(1, "CAJA1", 7), central.Link());
  EXPECT_EQ(pos.GetLogMeInRescueFile(), central.answer);
  ASSERT_EQ(central.calls.size(), 1u);
  EXPECT_EQ(central.calls[0].method, "POS_GetLogMeInRescueFile");
  ASSERT_EQ(central.calls[0].params.size(), 1u);
  TRequestInfoCommon forwarded(central.calls[0].params[0]);
  EXPECT_EQ(forwarded.StoreID(), 1);
  EXPECT_EQ(forwarded.Machine(), "CAJA1");
  EXPECT_EQ(forwarded.UserID(), 7);
  EXPECT_FALSE(central.calls[0].localLocked);
}

// ---- field-type rules -------------------------------------------------------------------------

TEST_P(PosRulesTest, OptionDefinitionsByTargetWithTheirFieldTypes) {
  // Each case asks for user 7 on workstation CAJA1. It checks the IDText values in order, the
  // ValText of the first row, and the fixed kinds and sizes of the result fields.
  TPOS pos(Rid(), NoCentral());
  struct Case {
    int target;
    std::string filter;
    std::vector<std::string> ids;  // in order
    std::string valText;           // of the first row
  };
  // Targets 2 and 4 apply the filter, so "COD.ID=0" yields no rows. The first-row values tell the
  // targets apart: target 2 reads a store value, 3 the CAJA1 value, and 4 the value of user 7.
  const Case cases[] = {
      // Hidden definitions are left out; the filter does not apply to global options.
      {1, "", {"99", "100"}, ""}, {1, "COD.ID=100", {"99", "100"}, ""}, {2, "", {"200"}, "store value"},
      {2, "COD.ID=0", {}, ""},    {3, "", {"300"}, "caja1 value"},      {4, "", {"400"}, "user 7 value"},
      {4, "COD.ID=0", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target) + " filter " + c.filter);
    DataSet rows = Rows(pos.GetConfigurationOptionDefinitionsEx(c.filter, c.target, 7, "CAJA1"));
    std::vector<std::string> ids;
    for (rows.First(); !rows.Eof(); rows.Next()) ids.push_back(rows.Value("IDText").AsString());
    EXPECT_EQ(ids, c.ids);
    if (!c.valText.empty()) {
      rows.First();
      EXPECT_EQ(rows.Value("ValText").AsString(), c.valText);
    }
    // Kinds and sizes must hold even for empty results, and the type map must be cleared after
    // every call.
    EXPECT_EQ(rows.FieldDefByName("ID").Kind, FieldKind::Integer);
    EXPECT_EQ(rows.FieldDefByName("ParentID").Kind, FieldKind::Integer);
    EXPECT_EQ(rows.FieldDefByName("Caption").Kind, FieldKind::WideString);
    EXPECT_EQ(rows.FieldDefByName("Caption").Size, 256);
    EXPECT_EQ(rows.FieldDefByName("LastUpdate").Kind, FieldKind::DateTime);
    EXPECT_EQ(rows.FieldDefByName("ValText").Size, 1024);
    EXPECT_EQ(rows.FieldDefByName("IDText").Size, 100);
    EXPECT_TRUE(Cnn().DataTypeMap().empty());
  }

  // The global value with its date.
  DataSet global = Rows(pos.GetConfigurationOptionDefinitionsEx("", 1, 0, ""));
  global.Next();
  EXPECT_EQ(global.Value("ValText").AsString(), "global value");
  EXPECT_EQ(FormatSQL("{0:dt}", {global.Value("LastUpdate")}), "'2024-01-02 03:04:05'");
}

// Targets 0, 5 and -1 return an unassigned Variant without running SQL. The filter would raise
// EDatabaseError if it were executed.
TEST_P(PosRulesTest, OptionDefinitionsOfAnUnknownTargetRunNothing) {
  TPOS pos(Rid(), NoCentral());
  for (int target : {0, 5, -1}) {
    SCOPED_TRACE(target);
    // Even a filter that would fail as SQL is not run.
    EXPECT_TRUE(pos.GetConfigurationOptionDefinitionsEx("NoSuchColumn=1", target, 7, "CAJA1").IsUnassigned());
  }
}

// A failed typed query must drop its field-type rules and release the lock. The follow-up select
// proves it: ParentID of 'a1' keeps a text kind, instead of the integer kind that the option query
// assigns to ParentID.
TEST_P(PosRulesTest, FieldTypeRulesAndTheLockAreReleasedWhenTheQueryFails) {
  TPOS pos(Rid(), NoCentral());
  EXPECT_THROW(pos.GetConfigurationOptionDefinitionsEx("NoSuchColumn=1", 2, 7, "CAJA1"), EDatabaseError);
  EXPECT_TRUE(Cnn().DataTypeMap().empty());
  EXPECT_FALSE(Cnn().IsLocked());
  // The next query of the connection is not typed by the failed one's rules.
  const DataSet next = Cnn().SelectDataSet("SELECT 'a1' AS ParentID");
  EXPECT_TRUE(IsTextKind(next.FieldDefByName("ParentID").Kind));
}

// ---- item status IDs ------------------------------------------------------------------------

TEST_P(PosRulesTest, ItemStatusIDsAreFoundInAnyOrderAndAnyCase) {
  // The caches are cleared before each pass, and the three lookups run in both orders, so no
  // lookup depends on another having run first. The Globals checks show that Alta and
  // Descontinuado are kept in the process-wide cache once found.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "Baja first" : "Alta first");
    ResetItemStatusCaches();
    TPOS pos(Rid(), NoCentral());
    if (reversed) {
      EXPECT_EQ(pos.GetItemStatusID_Baja(), 2);
      EXPECT_EQ(pos.GetItemStatusID_Descontinuado(), 3);
      EXPECT_EQ(pos.GetItemStatusID_Alta(), 1);
    } else {
      EXPECT_EQ(pos.GetItemStatusID_Alta(), 1);
      EXPECT_EQ(pos.GetItemStatusID_Descontinuado(), 3);
      EXPECT_EQ(pos.GetItemStatusID_Baja(), 2);
    }
    EXPECT_EQ(Globals().ItemStatusID_Alta(), 1);
    EXPECT_EQ(Globals().ItemStatusID_Descontinuado(), 3);
  }
}

// A name that matches no status gives 0. A found Alta stays cached for the process, Baja is read
// afresh every time, and a Descontinuado that is missing returns 0 without being cached. The later
// lookup therefore finds ID 3 once the name is restored.
TEST_P(PosRulesTest, ItemStatusCacheKeepsAFoundIDAndRetriesAMissingOne) {
  TPOS pos(Rid(), NoCentral());
  TDataBaseConnection& cnn = Cnn();
  EXPECT_EQ(pos.GetItemStatusID("UPPER(Name)='NINGUNO'"), 0);

  EXPECT_EQ(pos.GetItemStatusID_Alta(), 1);
  // Moving the IDs to 11 and 12 tells a cached answer apart from a fresh read: a new TPOS still
  // gets 1 for Alta, while Baja returns 12.
  cnn.Execute("UPDATE [ItemStatus] SET [ID]=11 WHERE [UUID]='IS-1'");
  cnn.Execute("UPDATE [ItemStatus] SET [ID]=12 WHERE [UUID]='IS-2'");
  EXPECT_EQ(TPOS(Rid(), NoCentral()).GetItemStatusID_Alta(), 1);  // cached for the process
  EXPECT_EQ(pos.GetItemStatusID_Baja(), 12);                      // never cached

  cnn.Execute("UPDATE [ItemStatus] SET [Name]='Retirado' WHERE [UUID]='IS-3'");
  EXPECT_EQ(pos.GetItemStatusID_Descontinuado(), 0);
  EXPECT_EQ(Globals().ItemStatusID_Descontinuado(), 0);
  cnn.Execute("UPDATE [ItemStatus] SET [Name]='Descontinuado' WHERE [UUID]='IS-3'");
  EXPECT_EQ(pos.GetItemStatusID_Descontinuado(), 3);  // looked up again

  // Restores the IDs and the name changed above, so later tests see the same rows.
  cnn.Execute("UPDATE [ItemStatus] SET [ID]=1 WHERE [UUID]='IS-1'");
  cnn.Execute("UPDATE [ItemStatus] SET [ID]=2 WHERE [UUID]='IS-2'");
  cnn.Execute("UPDATE [ItemStatus] SET [Name]='DESCONTINUADO' WHERE [UUID]='IS-3'");
}

// ---- main warehouse -------------------------------------------------------------------------

TEST_P(PosRulesTest, MainWarehouseFollowsOption20507) {
  // For each case, the option row is deleted, optionally inserted again, and read by a fresh TPOS.
  // Only the text "1" enables the option and moves the main warehouse from 10 to 11. No row, "0"
  // and an empty text all leave 10.
  TDataBaseConnection& cnn = Cnn();
  const struct {
    const char* option;  // nullptr: no option row
    bool enabled;
    int warehouse;
  } cases[] = {{nullptr, false, 10}, {"1", true, 11}, {"0", false, 10}, {"", false, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "no row");
    cnn.Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [ConfigurationOptionDefinitionID]=20507");
    if (c.option)
      cnn.Execute(
          "INSERT INTO [ConfigurationGlobalOption] ([UUID], [ConfigurationOptionDefinitionID], [Val]) "
          "VALUES ('CGO-20507', 20507, {0:s})",
          {c.option});
    TPOS pos(Rid(), NoCentral());
    EXPECT_EQ(pos.WarehouseByWorkstationEnabled(), c.enabled);
    EXPECT_EQ(pos.GetMainWarehouseID(), c.warehouse);
    // A workstation without a license row has no main warehouse.
    EXPECT_EQ(TPOS(Rid(1, "CAJA9"), NoCentral()).GetMainWarehouseID(), 0);
  }
  // Removes the row left by the last case, so it cannot reach other tests.
  cnn.Execute("DELETE FROM [ConfigurationGlobalOption] WHERE [ConfigurationOptionDefinitionID]=20507");
}

// ---- small lookups -------------------------------------------------------------------------

TEST_P(PosRulesTest, SmallLookups) {
  // Two stores on the same workstation name, with users 7 and 8.
  TPOS store1(Rid(1, "CAJA1", 7), NoCentral());
  TPOS store2(Rid(2, "CAJA1", 8), NoCentral());
  // The expected driver number depends on the backend: 4 under SQLite and 2 on the others.
  EXPECT_EQ(store1.GetDriverConnection(), GetParam() == "SQLite" ? 4 : 2);

  EXPECT_EQ(store1.GetPrefix(), Variant("AB"));
  EXPECT_EQ(store2.GetPrefix(), Variant(""));  // no Folio row: an empty text, not null

  // Option 33112 is read per user: user 7 gets CC-7, and user 8 gets an empty text. An option with
  // no row also gives an empty text.
  EXPECT_EQ(store1.GetUserOptionValue(33112), "CC-7");
  EXPECT_EQ(store1.GetUserOptionValue(1), "");
  EXPECT_EQ(store2.GetUserOptionValue(33112), "");  // another user

  // Store 1 uses store items and store 2 does not. An unknown store 99 also gives false rather
  // than raising.
  EXPECT_TRUE(store1.GetUseStoreItem());
  EXPECT_FALSE(store2.GetUseStoreItem());
  EXPECT_FALSE(TPOS(Rid(99), NoCentral()).GetUseStoreItem());
}

// The sub-select is a shared static string built once, since both calls return the same address.
// It excludes document statuses 2 and 0, has a branch for slot 5, never names slot 6, and ends
// with the grouping by option detail.
TEST_P(PosRulesTest, SoldQuantitySubSelectIsBuiltOnceWithoutStatuses2And0) {
  const std::string& sql = TPOS::SoldQuantityByOptionDetailSQL();
  EXPECT_EQ(&sql, &TPOS::SoldQuantityByOptionDetailSQL());
  EXPECT_NE(sql.find("SD.DocumentStatusID NOT IN (2,0)\r\n"), std::string::npos) << sql;
  EXPECT_NE(sql.find("WHERE IC5.OptionDetail05ID <> 0"), std::string::npos);
  EXPECT_EQ(sql.find("OptionDetail06ID"), std::string::npos);
  EXPECT_TRUE(sql.ends_with("  GROUP BY\r\n    IC.OptionDetailID\r\n"));
}

// ---- read and write patterns ------------------------------------------------------------------

TEST_P(PosRulesTest, NestedReadsDoNotBlock) {
  // The second thread builds its own TestPOS and calls GetUseStoreItem inside ReadLocked. It must
  // finish within ten seconds and return true, and the shared connection must be unlocked
  // afterwards.
  TestPOS pos(Rid(), NoCentral());
  auto nested = std::async(std::launch::async, [] {
    TestPOS inner(Rid(), NoCentral());
    return inner.ReadLocked([&](TDataBaseConnection&) { return inner.GetUseStoreItem(); });
  });
  ASSERT_EQ(nested.wait_for(10s), std::future_status::ready) << "a nested read blocked";
  EXPECT_TRUE(nested.get());
  EXPECT_FALSE(Cnn().IsLocked());
  // Every thread reads on a connection of its own: the read pattern takes no monitor.
  pos.ReadLocked([&](TDataBaseConnection& cnn) { EXPECT_FALSE(cnn.IsLocked()); });
}

// WriteInTransaction commits and returns the callback's value, so W-1 stays. When the callback
// throws, the W-2 insert is rolled back and the same exception type reaches the caller. Neither an
// open transaction nor a lock may remain.
TEST_P(PosRulesTest, WritePatternCommitsOrRollsBackAndReraises) {
  TestPOS pos(Rid(), NoCentral());
  TDataBaseConnection& cnn = Cnn();
  const auto count = [&] {
    return cnn.ExecuteScalar("SELECT COUNT(*) FROM [Reason] WHERE [UUID] LIKE 'W-%'").AsInt64();
  };
  const int id = pos.WriteInTransaction([&] {
    EXPECT_TRUE(cnn.InTransaction());
    cnn.Execute("INSERT INTO [Reason] ([UUID]) VALUES ('W-1')");
    return 7;
  });
  EXPECT_EQ(id, 7);
  EXPECT_EQ(count(), 1);
  EXPECT_FALSE(cnn.InTransaction());

  EXPECT_THROW(pos.WriteInTransaction([&] {
    cnn.Execute("INSERT INTO [Reason] ([UUID]) VALUES ('W-2')");
    throw std::invalid_argument("rejected");
  }),
               std::invalid_argument);
  EXPECT_EQ(count(), 1);
  EXPECT_FALSE(cnn.InTransaction());
  EXPECT_FALSE(cnn.IsLocked());
  // Deletes W-1, so a rerun on the same database starts from zero rows.
  cnn.Execute("DELETE FROM [Reason] WHERE [UUID] LIKE 'W-%'");
}

// One instantiation for each database parameter.
INSTANTIATE_POS_TEST(PosRulesTest);

}  // namespace
}  // namespace zant::test
