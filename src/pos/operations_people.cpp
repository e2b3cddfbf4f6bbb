// Persons and beneficiaries sent by the till.

#include <string>

#include "common/date_time.h"
#include "common/format_sql.h"
#include "pos/operations.h"
#include "pos/record_steps.h"

namespace zant {

using records::RowsOf;
using records::TextOf;

void TPOSOperations::SavePerson(const Variant& personData) {
  DataSet persons = RowsOf(personData);
  WriteInTransaction([&] {
    for (persons.First(); !persons.Eof(); persons.Next()) {
      // Rows with an empty CustomerID are skipped. Each other row is marked with ErpSendStatusID
      // 1, inserted as sent with no existence check, and queued for sync by its UUID.
      if (TextOf(persons, "CustomerID").empty()) continue;
      persons.Edit();
      persons.SetValue("ErpSendStatusID", 1);
      persons.Post();
      Connection().Insert("Person", persons);
      Connection().AddToSync("Person", TextOf(persons, "UUID"));
    }
  });
}

void TPOSOperations::SaveBeneficiary(const Variant& BenecifiaryData) {
  DataSet beneficiary = RowsOf(BenecifiaryData);
  if (beneficiary.IsEmpty()) return;
  // Looked up under the same lock as the insert, so two tills cannot add the same name.
  WriteInTransaction([&] {
    // Names are compared upper-cased, so "Ana" and "ANA" count as the same beneficiary. When one
    // exists, the lambda returns and nothing is written, with no error for the caller.
    const Variant found =
        SelectTable("beneficiary", FormatSQL("upper(Name)=upper({0:s})", {beneficiary.Value("Name")}));
    if (!RowsOf(found).IsEmpty()) return;
    const Variant now = Variant::FromDateTime(Now());
    beneficiary.Edit();
    // CreationDate and LastUpdate get the same instant, and the creation user is copied from the
    // packet's LastUpdateUserID rather than from UserID().
    beneficiary.SetValue("CreationDate", now);
    beneficiary.SetValue("LastUpdate", now);
    beneficiary.SetValue("CreationUserID", beneficiary.Value("LastUpdateUserID"));
    beneficiary.Post();
    Connection().Insert("Beneficiary", beneficiary);
    Connection().AddToSync("Beneficiary", TextOf(beneficiary, "UUID"));
  });
}

}  // namespace zant
