// The look-ups of the core shared by several subjects, and the option definitions with
// their values.

#include "common/util.h"
#include "pos/pos.h"

namespace zant {

namespace {

// Values: option ID, the request's store (not referenced), the requesting user.
// clang-format off
const std::vector<std::string> kUserOptionValueSQL = {
    "SELECT Val FROM ConfigurationUserOption",
    "WHERE ConfigurationOptionDefinitionID = {0} AND UserID = {2}",
};
// clang-format on

constexpr const char* kUseStoreItemSQL = "SELECT UseStoreItem FROM Store WHERE ID={0}";
// The store's ID fills {0}; GetPrefix wraps whatever the scalar gives as a text variant.
constexpr const char* kPrefixSQL = "SELECT Prefix FROM Folio \r\nWHERE StoreID = {0}";

// ---- option definitions by level ------------------------------------------------------------

const DataTypeRule kOptionDefinitionRules[] = {
    {"ID", FieldKind::Integer, 0},
    {"ParentID", FieldKind::Integer, 0},
    {"Caption", FieldKind::WideString, 256},
    {"LastUpdate", FieldKind::DateTime, 0},
    {"ValText", FieldKind::WideString, 1024},
    {"IDText", FieldKind::WideString, 100},
};

// No values: the filter does not apply to global options.
// clang-format off
const std::vector<std::string> kGlobalOptionDefinitionsSQL = {
    "SELECT",
    "  COD.ID,",
    "  COD.ParentID,",
    "  COD.Caption,",
    "  CGO.LastUpdate,",
    "  CGO.ValText,",
    "  CAST(COD.ID AS CHAR(20)) AS IDText",
    "FROM ConfigurationOptionDefinition COD",
    "LEFT JOIN ConfigurationGlobaloption CGO ON CGO.ConfigurationOptionDefinitionID = COD.ID",
    "WHERE COD.Target = 'Global' ",
    "AND COD.ControlType NOT IN ('HIDE','Hidden')",
    "ORDER BY COD.ParentID, COD.[Order] ",
};
// clang-format on

// Values: prepared filter.
// clang-format off
const std::vector<std::string> kStoreOptionDefinitionsSQL = {
    "SELECT",
    "  COD.ID,",
    "  COD.ParentID,",
    "  COD.Caption,",
    "  CSO.LastUpdate,",
    "  CSO.ValText,",
    "  CAST(COD.ID AS CHAR(20)) AS IDText ",
    "FROM Configurationoptiondefinition COD",
    "LEFT JOIN ConfigurationStoreOption CSO ON CSO.ConfigurationOptionDefinitionID = COD.ID ",
    "WHERE COD.Target = 'Store'",
    "AND COD.ControlType NOT IN ('HIDE','Hidden')",
    "{0:nfq} ",
    "ORDER BY COD.ParentID, COD.[Order] ",
};
// clang-format on

// Values: workstation, prepared filter.
// clang-format off
const std::vector<std::string> kWorkstationOptionDefinitionsSQL = {
    "SELECT",
    "  COD.ID,",
    "  CWO.LastUpdate,",
    "  CWO.ValText,",
    "  COD.Caption,",
    "  COD.ParentID, ",
    "  CAST(COD.ID AS CHAR(20)) AS IDText",
    "FROM ConfigurationOptionDefinition COD",
    "LEFT JOIN ConfigurationWorkstationOption CWO ON COD.ID = CWO.ConfigurationOptionDefinitionID AND CWO.Workstation "
    "= "
    "{0:s}",
    "WHERE COD.ControlType NOT IN ('HIDE','Hidden') AND COD.Target = 'Workstation'",
    "{1:nfq} ",
    "ORDER BY COD.ParentID, COD.[Order] ",
};
// clang-format on

// Values: user ID, prepared filter.
// clang-format off
const std::vector<std::string> kUserOptionDefinitionsSQL = {
    "SELECT",
    "  CUO.Lastupdate,",
    "  COD.ID,",
    "  CUO.ValText,",
    "  COD.Caption ,",
    "  COD.ParentID, ",
    "  CAST(COD.ID AS CHAR(20)) AS IDText",
    "FROM ConfigurationUserOption CUO",
    "LEFT JOIN configurationoptiondefinition COD ON COD.ID = CUO.ConfigurationOptionDefinitionID AND CUO.UserID = {0}",
    "WHERE COD.Target = 'User' {1:nfq}",
    "ORDER BY COD.ParentID, COD.[Order] ",
};
// clang-format on

}  // namespace

std::string TPOS::GetUserOptionValue(int optionID) {
  return ReadLocked([&](TDataBaseConnection& connection) {
    // All three values are passed in this fixed order because the text refers to {0} and {2} by
    // position; the scalar becomes a string, so no row gives "".
    return connection.ExecuteScalar(kUserOptionValueSQL, {optionID, StoreID(), UserID()}).AsString();
  });
}

bool TPOS::GetUseStoreItem() {
  return ReadLocked([this](TDataBaseConnection& connection) {
    // Only an exact 1 counts; a missing store row, a null or any other number gives false.
    return TUtil::VarToInt(connection.ExecuteScalar(kUseStoreItemSQL, {StoreID()})) == 1;
  });
}

Variant TPOS::GetPrefix() {
  return ReadLocked([this](TDataBaseConnection& connection) {
    // The scalar is converted to a string before wrapping, so the caller always gets a text
    // variant, "" when nothing was found.
    return Variant(connection.ExecuteScalar(kPrefixSQL, {StoreID()}).AsString());
  });
}

int TPOS::GetDriverConnection() {
  // Reads the driver from the connection object only, so no read pattern or lock is taken.
  return static_cast<int>(Connection().Driver());
}

Variant TPOS::GetConfigurationOptionDefinitionsEx(const std::string& filterStatement, int Target, int UserID,
                                                  const std::string& Workstation) {
  // Prepared once for all levels even though the global level does not use it.
  const std::string filter = PrepareFilterStatement(filterStatement);
  // All four levels share kOptionDefinitionRules, which are matched by field name, so the
  // differing column orders of the four texts still get the same types.
  switch (Target) {
    case 1:
      return SelectLocal(kGlobalOptionDefinitionsSQL, {}, kOptionDefinitionRules);
    case 2:
      return SelectLocal(kStoreOptionDefinitionsSQL, {filter}, kOptionDefinitionRules);
    case 3:
      // The workstation fills the quoted {0:s} in the join and the prepared filter fills {1:nfq};
      // e.g. workstation W1 with filter "COD.ID=5" keeps only that definition, with W1's value or
      // nulls.
      return SelectLocal(kWorkstationOptionDefinitionsSQL, {Workstation, filter}, kOptionDefinitionRules);
    case 4:
      // The user ID fills {0} in the join condition and the prepared filter follows the Target
      // test as {1:nfq}.
      return SelectLocal(kUserOptionDefinitionsSQL, {UserID, filter}, kOptionDefinitionRules);
    default:
      // An unknown Target returns an unassigned variant without touching the connection.
      return Variant();
  }
}

}  // namespace zant
