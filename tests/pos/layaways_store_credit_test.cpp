// Store credit and layaway look-ups on SQLite and MariaDB: the coupon redemption charged
// on the central server only, and the layaway and credit queries, local with their joined
// columns and remote through the central server.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pos/layaways_fixture.h"

namespace zant::test {
namespace {

TEST_P(LayawayTest, ACouponRedemptionIsChargedOnTheCentralServerOnly) {
  // The footprint taken here is compared at the end, so any local row the redemption wrote would
  // fail the test.
  const std::vector<double> before = LayawayFootprint();
  Layaways().RedemptionCouponPromotionRequest("LY-GIFT", 25.5);
  ASSERT_EQ(central.calls.size(), 1u);
  EXPECT_EQ(central.calls[0].method, "POS_SaveCreditUsed");
  // The second parameter of POS_SaveCreditUsed carries a one-row packet: ID 0, a 36-character UUID
  // made for the call, the coupon as StoreCreditUUID, 25.5 as Amount and 0 as Rounded.
  const DataSet used = Rows(central.calls[0].params.at(1));
  ASSERT_EQ(used.RowCount(), 1u);
  EXPECT_EQ(used.Value("ID").AsInt(), 0);
  EXPECT_EQ(CellText(used.Value("UUID")).size(), 36u);
  EXPECT_EQ(CellText(used.Value("StoreCreditUUID")), "LY-GIFT");
  EXPECT_EQ(used.Value("Amount").AsDouble(), 25.5);
  EXPECT_EQ(used.Value("Rounded").AsDouble(), 0);
  EXPECT_EQ(LayawayFootprint(), before);
}

// LY-Y has no customer, salesperson or creator and sits in store 2, so its joined columns come
// back empty while the row itself must stay. LY-X's line points at SA-IOHD-2, whose expiration
// date is set by the last statement.
TEST_P(LayawayTest, LayawayQueriesReturnTheirJoinedColumnsLocallyOrAskTheCentralServer) {
  // clang-format off
  for (const char* sql : {
           "INSERT INTO [LayawayDocument] ([UUID], [DocumentTypeID], [CustomerUUID], [SalesPersonUserID], "
           "[CreationUserID], [StoreID]) VALUES ('LY-X', 7601, 'SA-CU', 7, 7, 1), ('LY-Y', 7601, NULL, NULL, NULL, 2)",
           "INSERT INTO [LayawayDocumentDetail] ([UUID], [LayawayDocumentUUID], [Line], [ItemID], [UnitID], "
           "[SalesPersonUserID], [ItemKitID], [InventoryOnHandDetailUUID]) VALUES "
           "('LY-X-1', 'LY-X', 1, 7002, 5, 7, 1, 'SA-IOHD-2'), ('LY-Y-1', 'LY-Y', 1, 7001, 5, NULL, NULL, '')",
           "INSERT INTO [StoreCredit] ([UUID], [LayawayDocumentUUID], [Balance]) VALUES ('LY-X-SC', 'LY-X', 10)",
           "INSERT INTO [StoreCreditPayment] ([UUID], [StoreCreditUUID], [Amount]) VALUES ('LY-X-P', 'LY-X-SC', 10)",
           "UPDATE [InventoryOnHandDetail] SET [ExpirationDate]='2027-05-01 00:00:00' WHERE [UUID]='SA-IOHD-2'",
       })
    Cnn().Execute(sql);
  // clang-format on
  TPOSLayaways layaways = Layaways();

  const DataSet headers = Rows(layaways.GetLayawayDocumentsEx("LayawayDocument.UUID LIKE 'LY-%'", false));
  ASSERT_EQ(headers.RowCount(), 2u);
  // Finds a column by UUID rather than by row position, since no row order is asserted. An absent
  // UUID yields "missing", so the comparison fails instead of reading past the last row.
  const auto header = [&](const std::string& uuid, const char* column) {
    for (std::size_t i = 0; i < headers.RowCount(); ++i)
      if (CellText(headers.Row(i)[headers.FieldIndex("UUID")]) == uuid)
        return CellText(headers.Row(i)[headers.FieldIndex(column)]);
    return std::string("missing");
  };
  EXPECT_EQ(header("LY-X", "Customer.Name"), "Cliente de mostrador");
  EXPECT_EQ(header("LY-X", "SalesPerson.Login"), "cajero");
  EXPECT_EQ(header("LY-X", "SalesPerson.Name"), "Juan Pérez");
  // ClerkPerson joins on CreationUserID, which for LY-X is the same user 7 as SalesPersonUserID,
  // so both names match.
  EXPECT_EQ(header("LY-X", "ClerkPerson.Name"), "Juan Pérez");
  EXPECT_EQ(header("LY-X", "Store.Number"), "0001");
  EXPECT_EQ(header("LY-Y", "Store.Number"), "0002");
  EXPECT_EQ(header("LY-Y", "Customer.Name"), "");  // no customer: the row stays

  const DataSet line = Rows(layaways.GetLayawayDocumentDetailsEx("LayawayDocumentDetail.UUID='LY-X-1'", false));
  ASSERT_EQ(line.RowCount(), 1u);
  for (const auto& [column, value] :
       std::vector<std::pair<const char*, std::string>>{{"SalesPerson.Login", "cajero"},
                                                        {"SalesPerson.CostCenterID", "CC-7"},
                                                        {"Item.Code", "SA2"},
                                                        {"Item.UseSerial", "1"},
                                                        {"Unit.Name", "Pieza"},
                                                        {"ItemKit.ID", "1"},
                                                        {"LayawayDocumentUUID", "LY-X"}})
    EXPECT_EQ(CellText(line.Value(column)), value) << column;
  // Filled through InventoryOnHandDetailUUID from the expiration date the setup wrote on
  // SA-IOHD-2.
  EXPECT_FALSE(line.Value("InventoryOnHandDetail.ExpirationDate").IsEmpty());
  EXPECT_GE(line.FindField("Item.SerialInfoOptional"), 0);
  EXPECT_LT(line.FindField("InventoryOnHandDetail.CustomsName"), 0);  // only the sale's lines carry customs

  // Each plain query is called through a member pointer with false, the local path. Each filter
  // matches exactly one inserted row, named by its UUID.
  const struct {
    Variant (TPOSLayaways::*query)(const std::string&, bool);
    const char* filter;
    std::vector<std::string> uuids;
  } plain[] = {
      {&TPOSLayaways::GetLayawayDocuments, "LayawayDocument.StoreID=2", {"LY-Y"}},
      {&TPOSLayaways::GetLayawayDocumentDetails, "LayawayDocumentDetail.LayawayDocumentUUID='LY-X'", {"LY-X-1"}},
      {&TPOSLayaways::GetStoreCredit, "StoreCredit.LayawayDocumentUUID='LY-X'", {"LY-X-SC"}},
      {&TPOSLayaways::GetStoreCreditPayment, "StoreCreditPayment.StoreCreditUUID='LY-X-SC'", {"LY-X-P"}},
  };
  for (const auto& q : plain) EXPECT_EQ(ColumnTexts((layaways.*q.query)(q.filter, false), "UUID"), q.uuids) << q.filter;
  // No local query may reach the central server.
  EXPECT_TRUE(central.calls.empty());

  // Remote: the same text goes to the central server and its answer comes back unchanged.
  DataSet answer = EmptyPacket("StoreCredit");
  AddRow(answer, {{"UUID", "LY-CENTRAL"}});
  // The fake central server answers GL_OpenQuery with this one-row packet, so the UUID checked
  // below can only have come from it.
  central.answers["GL_OpenQuery"] = ToPacket(answer);
  EXPECT_EQ(ColumnTexts(layaways.GetStoreCredit("StoreCredit.Balance>0", true), "UUID"),
            std::vector<std::string>{"LY-CENTRAL"});
  ASSERT_EQ(central.calls.size(), 1u);
  EXPECT_EQ(central.calls[0].method, "GL_OpenQuery");
  // The remote text is built from StoreCredit.* and a 1=1 clause, with the caller's filter
  // appended verbatim between CRLF line breaks.
  EXPECT_EQ(central.calls[0].params.at(0).AsString(),
            "SELECT StoreCredit.* FROM StoreCredit WHERE 1=1  AND\r\nStoreCredit.Balance>0\r\n");
}

}  // namespace
}  // namespace zant::test
