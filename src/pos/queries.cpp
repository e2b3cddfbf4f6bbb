// The catalogue query family: the one-table reader and the queries with their own column
// lists and joins.

#include "pos/queries.h"

#include "central/server_methods_client.h"
#include "common/util.h"

namespace zant {

namespace {

// Unless said otherwise, the one value is the prepared filter.

// clang-format off
const std::vector<std::string> kAddressesExSQL = {
    "SELECT",
    "  Address.*,",
    "  Country.Name AS [Country.Name],",
    "  State.Name AS [State.Name],",
    "  County.Name AS [County.Name],",
    "  City.Name AS [City.Name],",
    "  Neighborhood.Name AS [Neighborhood.Name],",
    "  ZipCode.Number AS [ZipCode.Number]",
    "FROM Address",
    "LEFT JOIN Country ON Country.UUID=Address.CountryUUID",
    "LEFT JOIN State ON State.UUID=Address.StateUUID",
    "LEFT JOIN County ON County.UUID=Address.CountyUUID",
    "LEFT JOIN City ON City.UUID=Address.CityUUID",
    "LEFT JOIN Neighborhood ON Neighborhood.UUID=Address.NeighborhoodUUID",
    "LEFT JOIN ZipCode ON ZipCode.UUID=Address.ZipCodeUUID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// Value: the zip code number.
// clang-format off
const std::vector<std::string> kAddressByZipCodeSQL = {
    "SELECT",
    "  Country.UUID AS [Country.UUID],",
    "  Country.Name AS [Country.Name],",
    "  State.UUID AS [State.UUID],",
    "  State.Name AS [State.Name],",
    "  County.UUID AS [County.UUID],",
    "  County.Name AS [County.Name],",
    "  City.UUID AS [City.UUID],",
    "  City.Name AS [City.Name],",
    "  Neighborhood.UUID AS [Neighborhood.UUID],",
    "  Neighborhood.Name AS [Neighborhood.Name],",
    "  ZipCode.*",
    "FROM ZipCode",
    "INNER JOIN City ON City.UUID=ZipCode.CityUUID",
    "INNER JOIN County ON County.UUID=City.CountyUUID",
    "INNER JOIN State ON State.UUID=County.StateUUID",
    "INNER JOIN Country ON Country.UUID=State.CountryUUID",
    "LEFT JOIN Neighborhood ON Neighborhood.ZipCodeUUID=ZipCode.UUID AND Neighborhood.CityUUID=ZipCode.CityUUID",
    "WHERE ZipCode.Number = {0:s} AND ZipCode.Fixed=1",
};
// clang-format on

// clang-format off
const std::vector<std::string> kCategoryBranchesWithCheckFieldSQL = {
    "SELECT CategoryBranch.*, 0 AS 'CheckBox' ",
    "FROM CategoryBranch",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on
const DataTypeRule kCheckFieldRules[] = {{"CheckBox", FieldKind::Integer, 0}};

// clang-format off
const std::vector<std::string> kCustomersForFingerprintSQL = {
    "SELECT ID, UUID, Fingerprint",
    "FROM Customer",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// clang-format off
const std::vector<std::string> kItemCombinationsExSQL = {
    "SELECT",
    "  ItemCombination.*,",
    "  OD01.OptionID AS [Option01ID],",
    "  OD02.OptionID AS [Option02ID],",
    "  OD03.OptionID AS [Option03ID],",
    "  OD04.OptionID AS [Option04ID],",
    "  OD05.OptionID AS [Option05ID],",
    "  OD06.OptionID AS [Option06ID],",
    "  OD07.OptionID AS [Option07ID],",
    "  OD08.OptionID AS [Option08ID],",
    "  OD09.OptionID AS [Option09ID],",
    "  OD10.OptionID AS [Option10ID]",
    "FROM ItemCombination",
    "LEFT JOIN OptionDetail OD01 ON OD01.ID=ItemCombination.OptionDetail01ID",
    "LEFT JOIN OptionDetail OD02 ON OD02.ID=ItemCombination.OptionDetail02ID",
    "LEFT JOIN OptionDetail OD03 ON OD03.ID=ItemCombination.OptionDetail03ID",
    "LEFT JOIN OptionDetail OD04 ON OD04.ID=ItemCombination.OptionDetail04ID",
    "LEFT JOIN OptionDetail OD05 ON OD05.ID=ItemCombination.OptionDetail05ID",
    "LEFT JOIN OptionDetail OD06 ON OD06.ID=ItemCombination.OptionDetail06ID",
    "LEFT JOIN OptionDetail OD07 ON OD07.ID=ItemCombination.OptionDetail07ID",
    "LEFT JOIN OptionDetail OD08 ON OD08.ID=ItemCombination.OptionDetail08ID",
    "LEFT JOIN OptionDetail OD09 ON OD09.ID=ItemCombination.OptionDetail09ID",
    "LEFT JOIN OptionDetail OD10 ON OD10.ID=ItemCombination.OptionDetail10ID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// clang-format off
const std::vector<std::string> kItemOptionsSQL = {
    "SELECT",
    "  ItemOption.*,",
    "  [Option].Name AS [Option.Name],",
    "  [Option].ShortName AS [Option.ShortName],",
    "  [Option].ExternalID AS [Option.ExternalID]",
    "FROM ItemOption",
    "INNER JOIN [Option] ON [Option].ID=ItemOption.OptionID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// clang-format off
const std::vector<std::string> kItemUnitConversionsSQL = {
    "SELECT",
    "  ItemUnitConversion.*,",
    "  Unit.Decimals AS [Unit.Decimals],",
    "  Unit.Name AS [Unit.Name],",
    "  UnitConversion.Factor AS [UnitConversion.Factor]",
    "FROM ItemUnitConversion",
    "INNER JOIN Unit ON Unit.ID=ItemUnitConversion.UnitID",
    "LEFT JOIN UnitConversion ON UnitConversion.UnitID=ItemUnitConversion.UnitID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// The joined tables keep their names so that a filter may refer to them.
// clang-format off
const std::vector<std::string> kOperationOnHoldsSQL = {
    "SELECT",
    "  OperationOnHold.*,",
    "  Customer.Name AS [Customer.Name],",
    "  [User].Login AS [SalesPerson.Login],",
    "  [User].UUID AS [SalesPerson.UUID],",
    "  ConfigurationUserOption.Val AS [SalesPerson.CostCenterID],",
    "  Person.Name AS [SalesPerson.Name]",
    "FROM OperationOnHold",
    "LEFT JOIN Customer ON Customer.UUID=OperationOnHold.CustomerUUID",
    "LEFT JOIN [User] ON [User].ID=OperationOnHold.SalesPersonUserID",
    "LEFT JOIN ConfigurationUserOption ON ConfigurationUserOption.UserID=[User].ID AND "
    "ConfigurationUserOption.ConfigurationOptionDefinitionID=33112",
    "LEFT JOIN Person ON Person.ID=[User].PersonID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// clang-format off
const std::vector<std::string> kOperationOnHoldCountSQL = {
    "SELECT COUNT(*)",
    "FROM OperationOnHold",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// Values: the sold quantities sub-select, the prepared filter.
// clang-format off
const std::vector<std::string> kOptionDetailsSQL = {
    "SELECT",
    "  OptionDetail.*,",
    "  OptionDetail.ID AS [OptionDetail.ID],",
    "  0.00000 AS [QuantityOnHand],",
    "  Stadistics.SoldQuantity AS [SoldQuantity]",
    "FROM OptionDetail",
    "LEFT JOIN (",
    "{0:nfq}) AS Stadistics ON Stadistics.OptionDetailID=OptionDetail.ID",
    "WHERE 1=1 {1:nfq}",
};
// clang-format on

// Values: the sold quantities sub-select, the prepared filter.
// clang-format off
const std::vector<std::string> kOptionListDetailsSQL = {
    "SELECT",
    "  OptionListDetail.*,",
    "  OptionDetail.ID AS [OptionDetail.ID],",
    "  0.00000 AS [QuantityOnHand],",
    "  Stadistics.SoldQuantity AS [SoldQuantity],",
    "  OptionDetail.OptionID,",
    "  OptionDetail.ExternalID,",
    "  OptionDetail.Name,",
    "  OptionDetail.AlternateName,",
    "  OptionDetail.ShortName,",
    "  OptionDetail.Picture,",
    "  OptionDetail.InUse",
    "FROM OptionListDetail",
    "INNER JOIN OptionDetail ON OptionDetail.ID=OptionListDetail.OptionDetailID",
    "LEFT JOIN (",
    "{0:nfq}) AS Stadistics ON Stadistics.OptionDetailID=OptionDetail.ID",
    "WHERE 1=1 {1:nfq}",
};
// clang-format on
const DataTypeRule kStatisticsRules[] = {
    {"QuantityOnHand", FieldKind::Float, 0},
    {"SoldQuantity", FieldKind::Float, 0},
};

// clang-format off
const std::vector<std::string> kRinkTimesExSQL = {
    "SELECT",
    "  RinkTime.ID,",
    "  RinkTime.UUID,",
    "  RinkTime.CreationDate,",
    "  RinkTime.CreationUserID,",
    "  RinkTime.LastUpdate,",
    "  RinkTime.LastUpdateUserID,",
    "  RinkTime.SaleDocumentDetailID,",
    "  RinkTime.SaleDocumentDetailUUID,",
    "  RinkTime.DispatchStatus,",
    "  RinkTime.ItemID,",
    "  RinkTime.ItemCombinationID,",
    "  RinkTime.ItemDescription,",
    "  RinkTime.Serial",
    "FROM RinkTime",
    "INNER JOIN SaleDocumentDetail ON SaleDocumentDetail.UUID=RinkTime.SaleDocumentDetailUUID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// clang-format off
const std::vector<std::string> kRinkTimesWithPictureFieldSQL = {
    "SELECT RinkTime.*, ItemPicture.Thumbail AS 'Picture'",
    "FROM RinkTime",
    "LEFT JOIN ItemPicture ON ItemPicture.ItemID=RinkTime.ItemID AND ItemPicture.[Default]=1",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

// No values.
// clang-format off
const std::vector<std::string> kRootCategoryBranchesSQL = {
    "SELECT",
    "  CB.ID,",
    "  CB.Name,",
    "  CB.IconSearchIndex,",
    "  CB.Picture,",
    "  0 AS IsItem,",
    "  0 AS IsBestSellers,",
    "  0 AS IsLastSales",
    "FROM CategoryBranch CB",
    "WHERE",
    "  CB.ShowIconSearch=1 AND",
    "  COALESCE(CB.ParentCategoryID, 0)=0",
    "UNION ALL",
    "SELECT",
    "  I.ID,",
    "  I.Description,",
    "  I.IconSearchIndex,",
    "  IP.Thumbail,",
    "  1,",
    "  0,",
    "  0",
    "FROM Item I",
    "LEFT JOIN ItemPicture IP ON IP.ItemID=I.ID AND IP.[Default]=1",
    "WHERE",
    "  I.ShowIconSearch=1",
    "ORDER BY IconSearchIndex",
};
// clang-format on
const DataTypeRule kRootCategoryBranchesRules[] = {
    {"Name", FieldKind::WideString, 0},
    {"IsItem", FieldKind::Integer, 0},
    {"IsBestSellers", FieldKind::Integer, 0},
    {"IsLastSales", FieldKind::Integer, 0},
};

// Active users: the list of sales persons and of users who may log in.
// clang-format off
const std::vector<std::string> kActiveUsersSQL = {
    "SELECT",
    "  [User].ID,",
    "  [User].UUID,",
    "  [User].Login,",
    "  [User].Password,",
    "  [User].Fingerprint,",
    "  [User].PersonID,",
    "  [User].PIN,",
    "  [User].IdCard,",
    "  ConfigurationUserOption.Val AS CostCenterID,",
    "  Person.FirstName,",
    "  Person.LastName,",
    "  Person.Name,",
    "  Person.Picture",
    "FROM [User]",
    "INNER JOIN Person ON Person.ID=[User].PersonID",
    "LEFT JOIN ConfigurationUserOption ON ConfigurationUserOption.UserID=[User].ID AND "
    "ConfigurationUserOption.ConfigurationOptionDefinitionID=33112",
    "WHERE [User].Active=1 AND 1=1 {0:nfq}",
};
// clang-format on

// clang-format off
const std::vector<std::string> kWarehousesSQL = {
    "SELECT",
    "  Warehouse.*,",
    "  Store.Number AS [Store.Number],",
    "  Store.Name AS [Store.Name]",
    "FROM Warehouse",
    "LEFT JOIN Store ON Store.ID=Warehouse.StoreID",
    "WHERE 1=1 {0:nfq}",
};
// clang-format on

}  // namespace

// Every entry of the query table lands here. `table` goes into SelectTable exactly as written, so
// a bracketed entry such as [Option] reaches the SQL with its brackets. The filter is passed on as
// received: unlike the members below, this one makes no PrepareFilterStatement call.
Variant TPOSQueries::GetTableRows(const std::string& table, const std::string& filterStatement) {
  return SelectTable(table, filterStatement);
}

// The prepared filter fills {0} after WHERE 1=1, so it is appended to a condition that is always
// true. The LEFT JOINs keep an address whose country, state, county, city, neighborhood or zip
// code is unset, with null in that name column.
Variant TPOSQueries::GetAddressesEx(const std::string& filterStatement) {
  return SelectLocal(kAddressesExSQL, {PrepareFilterStatement(filterStatement)});
}

// The zip code goes in as a string value, not as a filter, and only zip codes with Fixed=1 match.
// The INNER JOINs drop a zip code whose city, county, state or country row is missing. The LEFT
// JOIN on Neighborhood gives one row per neighborhood of that zip code and city, or one row with
// null neighborhood columns when there is none.
Variant TPOSQueries::GetAddressbyZipCode(const std::string& zipcode) {
  return SelectLocal(kAddressByZipCodeSQL, {zipcode});
}

// Every branch comes back with a CheckBox column of 0, and kCheckFieldRules gives that literal
// column the Integer kind in the packet.
Variant TPOSQueries::GetCategoryBranchesWithCheckField(const std::string& filterStatement) {
  return SelectLocal(kCategoryBranchesWithCheckFieldSQL, {PrepareFilterStatement(filterStatement)}, kCheckFieldRules);
}

// Only ID, UUID and Fingerprint of each matching customer are read. No table is joined, so a
// filter may name only Customer columns.
Variant TPOSQueries::GetCustomersForFingerprint(const std::string& filterStatement) {
  return SelectLocal(kCustomersForFingerprintSQL, {PrepareFilterStatement(filterStatement)});
}

// Each of the ten OptionDetailNNID columns is joined to its own OptionDetail alias. Because the
// joins are LEFT JOINs, an empty slot leaves its OptionNNID null; for example, a combination using
// only slots 01 and 02 has Option03ID to Option10ID null.
Variant TPOSQueries::GetItemCombinationsEx(const std::string& filterStatement) {
  return SelectLocal(kItemCombinationsExSQL, {PrepareFilterStatement(filterStatement)});
}

// The INNER JOIN with [Option] drops an ItemOption whose OptionID has no Option row, and adds the
// option's name, short name and external ID.
Variant TPOSQueries::GetItemOptions(const std::string& filterStatement) {
  return SelectLocal(kItemOptionsSQL, {PrepareFilterStatement(filterStatement)});
}

// The INNER JOIN on Unit drops a conversion whose unit is missing. The LEFT JOIN on UnitConversion
// by UnitID gives one row per UnitConversion of that unit, or one row with a null factor when the
// unit has none.
Variant TPOSQueries::GetItemUnitConversions(const std::string& filterStatement) {
  return SelectLocal(kItemUnitConversionsSQL, {PrepareFilterStatement(filterStatement)});
}

// A filter may name Customer, [User], ConfigurationUserOption and Person as well as
// OperationOnHold. The sales person's columns come from the user row of SalesPersonUserID and that
// user's person.
Variant TPOSQueries::GetOperationOnHolds(const std::string& filterStatement) {
  return SelectLocal(kOperationOnHoldsSQL, {PrepareFilterStatement(filterStatement)});
}

// The result is a scalar, not a packet, so it reads through ReadLocked on the connection instead
// of going through SelectLocal.
int TPOSQueries::GetOperationOnHoldCount(const std::string& AFilterStatement) {
  return ReadLocked([&](TDataBaseConnection& connection) {
    // VarToInt turns the COUNT(*) value into the int returned. The count query joins no tables, so
    // only OperationOnHold columns can match the filter here.
    return TUtil::VarToInt(
        connection.ExecuteScalar(kOperationOnHoldCountSQL, {PrepareFilterStatement(AFilterStatement)}));
  });
}

// The sold-quantities sub-select goes in first as {0}, inside the LEFT JOIN, and the prepared
// filter second as {1}. Swapping them would put the filter inside the join.
Variant TPOSQueries::GetOptionDetails(const std::string& filterStatement) {
  // kStatisticsRules gives QuantityOnHand and SoldQuantity the Float kind. SoldQuantity is null
  // for an option detail that has no row in the sub-select.
  return SelectLocal(kOptionDetailsSQL, {SoldQuantityByOptionDetailSQL(), PrepareFilterStatement(filterStatement)},
                     kStatisticsRules);
}

// This takes the same two values as GetOptionDetails, but the rows start from OptionListDetail.
// The INNER JOIN drops a list detail whose option detail is missing, and a filter may name
// OptionListDetail or OptionDetail columns.
Variant TPOSQueries::GetOptionListDetails(const std::string& filterStatement) {
  return SelectLocal(kOptionListDetailsSQL, {SoldQuantityByOptionDetailSQL(), PrepareFilterStatement(filterStatement)},
                     kStatisticsRules);
}

// Only the listed RinkTime columns are returned. The INNER JOIN keeps only rink times whose
// SaleDocumentDetailUUID has a sale line, and it lets the filter name SaleDocumentDetail columns.
Variant TPOSQueries::GetRinkTimesEx(const std::string& filterStatement) {
  return SelectLocal(kRinkTimesExSQL, {PrepareFilterStatement(filterStatement)});
}

// The thumbnail of the item's default picture is added as Picture. The LEFT JOIN keeps a rink time
// whose item has no default picture, with Picture null.
Variant TPOSQueries::GetRinkTimesWithPictureField(const std::string& filterStatement) {
  return SelectLocal(kRinkTimesWithPictureFieldSQL, {PrepareFilterStatement(filterStatement)});
}

// There is no filter. The UNION ALL lists root branches (ShowIconSearch=1 and ParentCategoryID
// null or 0) with IsItem 0, then items shown in the icon search with IsItem 1, all sorted together
// by IconSearchIndex. An item's Description appears under the Name column, which the rules make a
// wide string.
Variant TPOSQueries::GetRootCategoryBranches() {
  return SelectLocal(kRootCategoryBranchesSQL, {}, kRootCategoryBranchesRules);
}

// This uses the same SQL and the same values as GetUsersForLoggin. Only active users that have a
// Person row are listed.
Variant TPOSQueries::GetSalesmans(const std::string& filterStatement) {
  return SelectLocal(kActiveUsersSQL, {PrepareFilterStatement(filterStatement)});
}

// This is the same query as GetSalesmans. The rows include each active user's Password,
// Fingerprint, PIN and IdCard columns.
Variant TPOSQueries::GetUsersForLoggin(const std::string& filterStatement) {
  return SelectLocal(kActiveUsersSQL, {PrepareFilterStatement(filterStatement)});
}

// SelectLocalOrRemote decides from ARemoteData where the query runs. The SQL and the prepared
// filter are the same either way.
Variant TPOSQueries::GetWarehouses(const std::string& AFilterStatement, bool ARemoteData) {
  return SelectLocalOrRemote(kWarehousesSQL, {PrepareFilterStatement(AFilterStatement)}, ARemoteData);
}

// The central server is reached through CallCentral with this request's RID, and its result is
// returned as the server gives it.
Variant TPOSQueries::GetLogMeInRescueFile() {
  return CallCentral([this](TZantServerMethodsClient& server) { return server.POS_GetLogMeInRescueFile(GetRID()); });
}

}  // namespace zant
