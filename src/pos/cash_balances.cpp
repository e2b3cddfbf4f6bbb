// What an open register holds per tender type, and the tender types to count at its
// close-out with their totals. Sums are rounded to 6 decimals in SQL, so that the rows
// answered, and the test for a tender type that moved no money, carry no binary drift.

#include <vector>

#include "common/text.h"
#include "common/util.h"
#include "pos/cash.h"
#include "pos/cash_support.h"

namespace zant {

using namespace cash;

namespace {

// A store option holding "|"-separated tender type codes that are left out of the close-out list.
constexpr int kCloseOutExcludedCodesOption = 309;  // store

// Values: {0} the register, {1} 0 and {2} 2 (the Closed values of an open register), {3} 2
// (cancelled). A payment or store credit used without its sale counts.
// clang-format off
const std::vector<std::string> kMoneyBalanceSQL = {
    "SELECT",
    "  TT.ID,",
    "  TT.Name,",
    "  TT.GiveChange,",
    "  ROUND(SUM(B.Amount), 6)        AS [Amount],",
    "  ROUND(SUM(B.ActualAmount), 6)  AS [ActualAmount]",
    "FROM (",
    "  SELECT RA.TenderTypeID, RA.Amount, RA.ActualAmount",
    "  FROM RegisterActivity RA",
    "  WHERE RA.RegisterUUID={0:s} AND COALESCE(RA.DocumentStatusID, 0)<>{3}",
    "  UNION ALL",
    "  SELECT SDP.TenderTypeID, SDP.Amount, SDP.ActualAmount",
    "  FROM SaleDocumentPayment SDP",
    "  LEFT JOIN SaleDocument SD ON SD.UUID=SDP.SaleDocumentUUID",
    "  WHERE SDP.RegisterUUID={0:s} AND COALESCE(SD.DocumentStatusID, 0)<>{3}",
    "  UNION ALL",
    "  SELECT SCP.TenderTypeID, SCP.Amount, SCP.ActualAmount",
    "  FROM StoreCreditPayment SCP",
    "  WHERE SCP.RegisterUUID={0:s}",
    "  UNION ALL",
    "  SELECT SCU.TenderTypeID, SCU.Amount, SCU.Amount",
    "  FROM StoreCreditUsed SCU",
    "  LEFT JOIN SaleDocument SD ON SD.UUID=SCU.TargetSaleDocumentUUID",
    "  WHERE SCU.RegisterUUID={0:s} AND COALESCE(SD.DocumentStatusID, 0)<>{3}",
    ") B",
    "INNER JOIN TenderType TT ON TT.ID=B.TenderTypeID",
    "INNER JOIN Register R ON R.UUID={0:s} AND COALESCE(R.Closed, 0) IN ({1},{2})",
    "GROUP BY",
    "  TT.ID,",
    "  TT.Name,",
    "  TT.GiveChange",
    "ORDER BY",
    "  TT.ID",
};
// clang-format on
const DataTypeRule kMoneyBalanceRules[] = {{"Amount", FieldKind::Float, 0}, {"ActualAmount", FieldKind::Float, 0}};

// Values: {0} 0, {1} 2 (cancelled), {2} the register, {3} the excluded codes as ",'X','Y'",
// {4} the request's store, {5} the workstation. Each source is summed per tender type
// before the join, so that no source multiplies another.
// clang-format off
const std::vector<std::string> kTenderTypesCloseOutSQL = {
    "SELECT",
    "  TenderType.ID,",
    "  TenderType.Name,",
    "  TenderType.Code,",
    "  TenderType.HidesOnRegisterCloseout,",
    "  TenderType.GiveChange,",
    "  TenderType.CurrencyID,",
    "  TenderType.CloseOutTolerance,",
    "  TenderType.MandatoryDenomination,",
    "  WTT.Custom01 AS BankAccount,",
    "  0 AS [IsCashFund],",
    "  SUM(",
    "    CASE",
    "      WHEN COALESCE(SDP.ExchangeRate, 0)<>0 THEN SDP.ExchangeRate",
    "      WHEN COALESCE(RA.ExchangeRate, 0)<>0 THEN RA.ExchangeRate",
    "      WHEN COALESCE(SCP.ExchangeRate, 0)<>0 THEN SCP.ExchangeRate",
    "      ELSE COALESCE(SCU.ExchangeRate, 0)",
    "    END",
    "  ) AS [ExchangeRate],",
    "  ROUND(SUM(",
    "    COALESCE(SDP.Amount, 0) + COALESCE(SCU.Amount, 0) + COALESCE(SCP.Amount, 0) + COALESCE(RA.Amount, 0)",
    "  ), 6) AS [Amount],",
    "  ROUND(SUM(",
    "    COALESCE(SDP.ActualAmount, 0) + COALESCE(SCU.ActualAmount, 0) + COALESCE(SCP.ActualAmount, 0) +",
    "    COALESCE(RA.ActualAmount, 0)",
    "  ), 6) AS [ActualAmount]",
    "FROM TenderType",
    "LEFT JOIN (",
    "  SELECT",
    "    SDP.TenderTypeID,",
    "    SUM(SDP.Amount) AS Amount,",
    "    SUM(SDP.ActualAmount) AS ActualAmount,",
    "    MAX(SDP.ExchangeRate) AS ExchangeRate",
    "  FROM SaleDocumentPayment SDP",
    "  LEFT JOIN SaleDocument SD ON SD.UUID=SDP.SaleDocumentUUID",
    "  WHERE SDP.RegisterUUID={2:s} AND COALESCE(SD.DocumentStatusID, 0) NOT IN ({1})",
    "  GROUP BY SDP.TenderTypeID",
    ") SDP ON SDP.TenderTypeID=TenderType.ID",
    "LEFT JOIN (",
    "  SELECT",
    "    SCU.TenderTypeID,",
    "    SUM(SCU.Amount) AS Amount,",
    "    SUM(SCU.Amount) AS ActualAmount,",
    "    1.000000 AS ExchangeRate",
    "  FROM StoreCreditUsed SCU",
    "  LEFT JOIN SaleDocument SD ON SD.UUID=SCU.TargetSaleDocumentUUID",
    "  WHERE SCU.RegisterUUID={2:s} AND COALESCE(SD.DocumentStatusID, 0) NOT IN ({1})",
    "  GROUP BY SCU.TenderTypeID",
    ") SCU ON SCU.TenderTypeID=TenderType.ID",
    "LEFT JOIN (",
    "  SELECT",
    "    SCP.TenderTypeID,",
    "    SUM(SCP.Amount) AS Amount,",
    "    SUM(SCP.ActualAmount) AS ActualAmount,",
    "    MAX(SCP.ExchangeRate) AS ExchangeRate",
    "  FROM StoreCreditPayment SCP",
    "  LEFT JOIN StoreCredit SC ON SC.UUID=SCP.StoreCreditUUID",
    "  WHERE SCP.RegisterUUID={2:s} AND COALESCE(SC.DocumentStatusID, 0) NOT IN ({1})",
    "  GROUP BY SCP.TenderTypeID",
    ") SCP ON SCP.TenderTypeID=TenderType.ID",
    "LEFT JOIN (",
    "  SELECT",
    "    RA.TenderTypeID,",
    "    SUM(RA.Amount) AS Amount,",
    "    SUM(RA.ActualAmount) AS ActualAmount,",
    "    MAX(RA.ExchangeRate) AS ExchangeRate",
    "  FROM RegisterActivity RA",
    "  WHERE RA.RegisterUUID={2:s} AND COALESCE(RA.DocumentStatusID, 0) NOT IN ({1})",
    "  GROUP BY RA.TenderTypeID",
    ") RA ON RA.TenderTypeID=TenderType.ID",
    "LEFT JOIN WorkstationTenderType WTT ON WTT.TenderTypeID=TenderType.ID AND WTT.StoreID={4} AND WTT.Machine={5:s}",
    "WHERE",
    "  COALESCE(TenderType.Code, '') NOT IN ('.'{3:nfq}) AND",
    "  COALESCE(TenderType.HidesOnRegisterCloseout, 0)=0",
    "GROUP BY",
    "  TenderType.ID,",
    "  TenderType.Name,",
    "  TenderType.Code,",
    "  TenderType.HidesOnRegisterCloseout,",
    "  TenderType.GiveChange,",
    "  TenderType.CurrencyID,",
    "  TenderType.CloseOutTolerance,",
    "  TenderType.MandatoryDenomination,",
    "  WTT.Custom01",
    "HAVING",
    "  ROUND(SUM(",
    "    COALESCE(SDP.Amount, 0) + COALESCE(SCU.Amount, 0) + COALESCE(SCP.Amount, 0) + COALESCE(RA.Amount, 0)",
    "  ), 6) <> {0:n6}",
    "ORDER BY",
    "  TenderType.ID",
};
// clang-format on
const DataTypeRule kTenderTypesCloseOutRules[] = {{"ExchangeRate", FieldKind::Float, 0},
                                                  {"Amount", FieldKind::Float, 0},
                                                  {"ActualAmount", FieldKind::Float, 0},
                                                  {"IsCashFund", FieldKind::Integer, 0}};

//! The codes of store option 309 (separated by "|") as the quoted list ",'X','Y'".
std::string ExcludedCodes(const std::string& option) {
  // For the option "A| B ||C", the empty piece is skipped and the result is ",'A','B','C'". An
  // empty option gives "", so the query's NOT IN list keeps only its '.' entry.
  std::string list;
  for (const std::string& code : Split(option, '|')) {
    const std::string trimmed = Trim(code);
    // Each trimmed, non-empty code is formatted through FormatSQL with the :s format, the same
    // format the queries use for their string values.
    if (!trimmed.empty()) list += TUtil::FormatSQL(",{0:s}", {trimmed});
  }
  return list;
}

}  // namespace

// The values map to {0} the register, {1} 0 and {2} 2 (the Closed values of an open register), and
// {3} cancelled. The INNER JOIN on Register means a register that is not open returns no rows at
// all, not rows of zeros.
Variant TPOSCash::GetTenderTypeMoneyBalance(const std::string& ARegisterUUID) {
  return SelectLocal(kMoneyBalanceSQL, {ARegisterUUID, 0, 2, kCancelledStatus}, kMoneyBalanceRules);
}

double TPOSCash::GetRegisterBalance(const std::string& ARegisterUUID) {
  // The balance packet is read back into a DataSet so its rows can be walked here.
  DataSet balance = FromPacket(GetTenderTypeMoneyBalance(ARegisterUUID));
  double sum = 0;
  // Only tender types with GiveChange equal to 1 are summed. Example: cash 150 (GiveChange 1) and
  // card 80 (GiveChange 0) give 150, which Money then applies to.
  for (balance.First(); !balance.Eof(); balance.Next())
    if (TUtil::VarToInt(balance.Value("GiveChange")) == 1) sum += TUtil::VarToExtended(balance.Value("Amount"));
  return Money(sum);
}

double TPOSCash::GetRegisterBalanceByTenderType(const std::string& ARegisterUUID, int ATenderTypeID) {
  DataSet balance = FromPacket(GetTenderTypeMoneyBalance(ARegisterUUID));
  // The tender type is found by a linear scan of the rows, which are few: one per tender type that
  // moved money.
  for (balance.First(); !balance.Eof(); balance.Next())
    if (TUtil::VarToInt(balance.Value("ID")) == ATenderTypeID)
      return Money(TUtil::VarToExtended(balance.Value("Amount")));
  // A tender type with no rows, or a register that is not open, both give 0, so the caller cannot
  // tell these cases apart.
  return 0;
}

Variant TPOSCash::GetTenderTypesCloseOut(const std::string& ARegisterUUID) {
  // The excluded list comes from store option 309, already quoted and comma-led so it can be
  // placed after '.' in the NOT IN list.
  const std::string excluded = ExcludedCodes(GetStoreOption(kCloseOutExcludedCodesOption));
  // {0} 0 is the value the HAVING clause compares against, so tender types whose rounded net
  // amount is exactly 0 are dropped. The store and workstation pick the WorkstationTenderType row
  // that supplies BankAccount.
  return SelectLocal(kTenderTypesCloseOutSQL, {0, kCancelledStatus, ARegisterUUID, excluded, StoreID(), Machine()},
                     kTenderTypesCloseOutRules);
}

}  // namespace zant
