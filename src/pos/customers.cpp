// Customer data at the till: the customer for a sale, the customer card and the list.

#include "pos/customers.h"

#include <string>
#include <vector>

#include "common/date_time.h"
#include "data/data_type_rules_scope.h"
#include "data/transaction_guard.h"

namespace zant {

namespace {

// ---- GetCustomerForSale ---------------------------------------------------------------------
// Values: customer UUID, now, store. AvailableOffers counts the active offers for scanned
// customers of this customer (or of any) in this store; the derived table always has one
// row, so the customer row always carries the count.

const DataTypeRule kCustomerForSaleRules[] = {
    {"AvailableOffers", FieldKind::Integer, 0},
    {"SubsidiaryCount", FieldKind::Integer, 0},
};

// clang-format off
const std::vector<std::string> kCustomerForSaleSQL = {
    "SELECT",
    "  Customer.ID,",
    "  Customer.UUID,",
    "  Customer.Name,",
    "  Customer.IdCard,",
    "  Customer.TaxCode,",
    "  Customer.FixedCategory101ID,",
    "  Customer.FixedCategory102ID,",
    "  Customer.FixedCategory103ID,",
    "  Customer.FixedCategory104ID,",
    "  Customer.FixedCategory105ID,",
    "  Customer.FixedCategory106ID,",
    "  Customer.FixedCategory107ID,",
    "  Customer.FixedCategory108ID,",
    "  Customer.FixedCategory109ID,",
    "  Customer.FixedCategory110ID,",
    "  Customer.PriceListID,",
    "  Customer.VirtualWalletID,",
    "  Customer.VirtualWalletAdvanceID,",
    "  Customer.VirtualWalletGiftID,",
    "  Customer.CreationDate,",
    "  Customer.SpecialDate,",
    "  Customer.RecordStatusID,",
    "  Customer.NotApplyTax1,",
    "  Customer.NotApplyTax2,",
    "  Customer.NotApplyTax3,",
    "  Customer.AcceptCheck,",
    "  Customer.AddressUUID,",
    "  Customer.AcceptCredit,",
    "  Customer.ExternalID,",
    "  Customer.CustomerStatusID,",
    "  Customer.UseBonus,",
    "  Customer.Bonus,",
    "  Person.BirthDate,",
    "  TaxCodeType.Code,",
    "  VirtualWallet.VirtualWalletLevelID,",
    "  VirtualWallet.IdCard AS [VirtualWalletIDCard],",
    "  VWG.IdCard AS [VirtualWalletGiftIDCard],",
    "  VWA.IdCard AS [VirtualWalletAdvanceIDCard],",
    "  Subsidiary.SubsidiaryCount,",
    "  T.AvailableOffers",
    "FROM Customer",
    "LEFT JOIN Person ON Person.CustomerID=Customer.ID",
    "LEFT JOIN TaxCodeType ON TaxCodeType.ID=Customer.TaxCodeTypeID",
    "LEFT JOIN VirtualWallet ON VirtualWallet.ID=Customer.VirtualWalletID",
    "LEFT JOIN VirtualWallet VWG ON VWG.ID=Customer.VirtualWalletGiftID",
    "LEFT JOIN VirtualWallet VWA ON VWA.ID=Customer.VirtualWalletAdvanceID",
    "LEFT JOIN (",
    "  SELECT",
    "    ParentID,",
    "    COUNT(*) AS [SubsidiaryCount]",
    "  FROM Customer",
    "  GROUP BY",
    "    ParentID",
    ") AS Subsidiary ON Subsidiary.ParentID=Customer.ID",
    "INNER JOIN (",
    "  SELECT",
    "    COUNT(*) AS AvailableOffers",
    "  FROM Offer O",
    "  LEFT JOIN OfferStore OS ON OS.OfferID=O.ID",
    "  INNER JOIN Customer C ON C.UUID={0:s}",
    "  WHERE",
    "    O.Active=1 AND",
    "    {1:dt} BETWEEN O.StartDate AND O.EndDate AND",
    "    O.CustomerScannedIdOnly=1 AND",
    "    COALESCE(O.CustomerID, 0) IN (0, C.ID) AND",
    "    (COALESCE(O.FixedCategory101ID, 0)=0 OR O.FixedCategory101ID=C.FixedCategory101ID) AND",
    "    (COALESCE(O.FixedCategory102ID, 0)=0 OR O.FixedCategory102ID=C.FixedCategory102ID) AND",
    "    (COALESCE(O.FixedCategory103ID, 0)=0 OR O.FixedCategory103ID=C.FixedCategory103ID) AND",
    "    (COALESCE(O.FixedCategory104ID, 0)=0 OR O.FixedCategory104ID=C.FixedCategory104ID) AND",
    "    (OS.StoreID={2} OR O.UseAllStores=1)",
    ") AS T ON T.AvailableOffers>=0",
    "WHERE",
    "  Customer.UUID={0:s}",
};
// clang-format on

// ---- GetCustomerInfo ------------------------------------------------------------------------
// Values: customer UUID, address UUID (any address, not necessarily the customer's).

// clang-format off
const std::vector<std::string> kCustomerInfoSQL = {
    "SELECT",
    "  C.ID,",
    "  C.UUID,",
    "  C.Name,",
    "  C.TaxCode,",
    "  C.ExternalID,",
    "  C.VirtualWalletID,",
    "  C.Picture,",
    "  CS.Name AS [CustomerStatus.Name],",
    "  PL.Name AS [PriceList.Name],",
    "  VW.IdCard AS [VirtualWallet.IdCard],",
    "  VW.Balance AS [VirtualWallet.Balance],",
    "  FC106Label.Val AS [FixedCategory106.Label],",
    "  FC110Label.Val AS [FixedCategory110.Label],",
    "  FC106.Name AS [FixedCategory106.Name],",
    "  FC110.Name AS [FixedCategory110.Name],",
    "  A.Email1 AS [Address.Email1],",
    "  A.Email2 AS [Address.Email2],",
    "  A.ExtNo AS [Address.ExtNo],",
    "  A.IntNo AS [Address.IntNo],",
    "  A.Phone1 AS [Address.Phone1],",
    "  A.Phone2 AS [Address.Phone2],",
    "  A.Phone3 AS [Address.Phone3],",
    "  A.Street AS [Address.Street],",
    "  A.Street2 AS [Address.Street2],",
    "  Country.Name AS [Country.Name],",
    "  State.Name AS [State.Name],",
    "  County.Name AS [County.Name],",
    "  City.Name AS [City.Name],",
    "  Neighborhood.Name AS [Neighborhood.Name],",
    "  ZipCode.Number AS [ZipCode.Number]",
    "FROM Customer C",
    "LEFT JOIN CustomerStatus CS ON CS.ID=C.CustomerStatusID",
    "LEFT JOIN PriceList PL ON PL.ID=C.PriceListID",
    "LEFT JOIN VirtualWallet VW ON VW.ID=C.VirtualWalletID",
    "LEFT JOIN ConfigurationGlobalOption FC106Label ON FC106Label.ConfigurationOptionDefinitionID=21336",
    "LEFT JOIN ConfigurationGlobalOption FC110Label ON FC110Label.ConfigurationOptionDefinitionID=21340",
    "LEFT JOIN FixedCategory FC106 ON FC106.ID=C.FixedCategory106ID",
    "LEFT JOIN FixedCategory FC110 ON FC110.ID=C.FixedCategory110ID",
    "LEFT JOIN Address A ON A.UUID={1:s}",
    "LEFT JOIN Country ON Country.UUID=A.CountryUUID",
    "LEFT JOIN State ON State.UUID=A.StateUUID",
    "LEFT JOIN County ON County.UUID=A.CountyUUID",
    "LEFT JOIN City ON City.UUID=A.CityUUID",
    "LEFT JOIN Neighborhood ON Neighborhood.UUID=A.NeighborhoodUUID",
    "LEFT JOIN ZipCode ON ZipCode.UUID=A.ZipCodeUUID",
    "WHERE",
    "  C.UUID={0:s}",
};
// clang-format on

// ---- GetCustomersForList --------------------------------------------------------------------
// Values: prepared filter, SQL Server limit clause, MySQL/SQLite limit clause.

const DataTypeRule kCustomersForListRules[] = {
    {"Frequently", FieldKind::Integer, 0},
    {"Recent", FieldKind::DateTime, 0},
};

// Builds the list query with three placeholders: {1:nfq} right after SELECT and {2:nfq} after the
// whole query take the two row-limit clauses, and {0:nfq} is appended to the non-subsidiary
// condition, so the prepared filter has to continue that WHERE. The Indicator subquery groups
// SaleDocument by CustomerUUID: Frequently is the number of a customer's sale documents and Recent
// their latest LastUpdate. A customer with no sale documents gets NULL in both, and
// kCustomersForListRules types them as Integer and DateTime.
std::vector<std::string> CustomersForListSQL(bool withPicture) {
  // When withPicture is false, the picture entry becomes a line of two spaces. The line before it
  // and the line after it both end in a comma, so the column list stays valid either way.
  return {
      "SELECT {1:nfq}",
      "  Customer.ID,",
      "  Customer.UUID,",
      "  Customer.Name,",
      "  Customer.TaxCode,",
      "  Customer.AddressUUID,",
      "  Customer.FixedCategory101ID,",
      "  Customer.FixedCategory102ID,",
      "  Customer.FixedCategory103ID,",
      "  Customer.FixedCategory104ID,",
      "  Customer.PriceListID,",
      "  Customer.VirtualWalletID,",
      "  Customer.ExternalID,",
      "  Customer.IdCard,",
      withPicture ? "  Customer.Picture," : "  ",
      "  Address.Street,",
      "  Address.ExtNo,",
      "  Address.IntNo,",
      "  Address.Street2,",
      "  Address.Phone1,",
      "  Address.Phone2,",
      "  Address.Email1,",
      "  Indicator.Frequently,",
      "  Indicator.Recent",
      "FROM Customer",
      "LEFT JOIN Address ON Address.UUID=Customer.AddressUUID",
      "LEFT JOIN (",
      "  SELECT",
      "    CustomerUUID,",
      "    COUNT(*) AS [Frequently],",
      "    MAX(LastUpdate) AS [Recent]",
      "  FROM SaleDocument",
      "  GROUP BY",
      "    CustomerUUID",
      ") AS Indicator ON Indicator.CustomerUUID=Customer.UUID",
      "WHERE COALESCE(IsSubsidiary, 0)=0 {0:nfq}",
      "{2:nfq}",
  };
}

}  // namespace

// The UUID fills both {0} placeholders: the outer WHERE and the Customer C join inside the offer
// count. An unknown UUID therefore yields no row at all, not a row with a zero count. An offer is
// counted only when each of its set fixed categories 101 to 104 matches the customer's. For
// example, an offer with CustomerID NULL and FixedCategory101ID 5 counts only for customers whose
// FixedCategory101ID is 5. SubsidiaryCount is NULL for a customer that no row names as ParentID,
// and the rules type it as Integer.
Variant TPOSCustomers::GetCustomerForSale(const std::string& CustomerUUID) {
  // Now() is read once, so every offer's StartDate/EndDate test uses the same instant. StoreID()
  // fills {2} for the store test.
  return SelectLocal(kCustomerForSaleSQL, {CustomerUUID, Variant::FromDateTime(Now()), StoreID()},
                     kCustomerForSaleRules);
}

// The address is joined by AAddressUUID alone. An unknown or empty address UUID leaves every
// address, country, state, county, city, neighborhood and zip column NULL but still returns the
// customer. The two category labels come from global configuration rows joined without any
// customer condition.
Variant TPOSCustomers::GetCustomerInfo(const std::string& ACustomerUUID, const std::string& AAddressUUID) {
  // The values follow the placeholder numbers: {0} is the customer UUID and {1} is the address
  // UUID.
  return SelectLocal(kCustomerInfoSQL, {ACustomerUUID, AAddressUUID});
}

// ALimit > 0 is the only thing that chooses the picture column. ALimit is also handed to both
// limit builders, whatever its value.
Variant TPOSCustomers::GetCustomersForList(const std::string& AFilterStatement, int ALimit) {
  return ReadLocked([&](TDataBaseConnection& connection) {
    // The rules go onto the connection before Select so that its result uses them. They are
    // cleared when `typed` goes out of scope, after the transaction guard, because locals are
    // destroyed in reverse order.
    TDataTypeRulesScope typed(connection, kCustomersForListRules);
    // The isolation level is set before the guard opens the transaction, so this read runs under
    // it. The Frequently and Recent figures can then include sale documents that are not yet
    // committed.
    connection.SetTransactionIsolationLevel(TTransactionIsolationLevel::tilReadUnCommitted);
    // The guard opens the transaction here. Only the Commit call below ends it normally.
    TTransactionGuard transaction(connection);
    // The two GetSqlStatementLimit calls differ only in the drivers they name. The first result
    // fills {1} after SELECT, where SQL Server puts a row limit. The second fills {2} at the end,
    // where MySQL and SQLite put theirs.
    Variant customers = connection.Select(
        CustomersForListSQL(ALimit > 0),
        {PrepareFilterStatement(AFilterStatement), connection.GetSqlStatementLimit({TDriverOption::drMSSQL}, ALimit),
         connection.GetSqlStatementLimit({TDriverOption::drMySQL, TDriverOption::drSQLite}, ALimit)});
    // Commit runs only after Select has returned. An exception from Select skips it and leaves the
    // open transaction to the guard's destructor.
    transaction.Commit();
    return customers;
  });
}

}  // namespace zant
