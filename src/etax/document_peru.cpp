// The Peruvian electronic receipt text: header (EN), total (DOC), amount in words (DN), three
// records per line (DE, DEDI, DEIM), tax summary (DI), references (RE), advance payments
// (PP), named values (PE) and message blocks (PES/PESD).

#include <cmath>
#include <cstdio>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/text.h"
#include "common/util.h"
#include "etax/document_text.h"
#include "etax/paperless.h"

namespace zant {

namespace {

// Document type of a credit note, which fills EN fields 3-5 from its first origin and adds one RE
// record per origin.
constexpr int kCreditNote = 7;
// EN starts with 31 fields and is widened to 64 only when field 62 or 63 is needed.
constexpr std::size_t kHeaderSize = 31;
constexpr std::size_t kWideHeaderSize = 64;

// The three records of each parent line, written in the order DE, DEDI, DEIM.
struct TDetail {
  TDocRecord DE = NewRecord("DE", 10);
  TDocRecord DEDI = NewRecord("DEDI", 2);
  TDocRecord DEIM = NewRecord("DEIM", 11);
};

// A message block: its name for the PES record and one PESD record per text line.
struct TPES {
  std::string ID;
  std::vector<std::string> PESD;
};

// Two digits, zero-padded on the left: 7 becomes "07".
std::string TwoDigits(int td) {
  return TUtil::LPad(std::to_string(td), 2, "0");
}

//! A rate a hundredth of a percent off a whole percent is taken as that percent.
double RateSnap(double x) {
  const double hundred = x * 100;
  const double d = RoundDecimals(2, hundred - std::trunc(hundred));
  // Kept to four decimals, so that snapped rates compare equal to exact ones.
  if (d == 0.99) return RoundDecimals(4, x + 0.0001);
  if (d == 0.01) return RoundDecimals(4, x - 0.0001);
  return x;
}

//! Tax over net of an amount that includes the tax, snapped; 0 when there is no net.
double TaxRate(double tax, double gross) {
  // Both amounts are taken unsigned, so a credit note's negative amounts give the same rate: tax
  // 18 on a gross of 118 gives 18 / 100 = 0.18.
  const double divisor = std::fabs(gross) - std::fabs(tax);
  if (divisor == 0) return 0;
  return RateSnap(RoundDecimals(4, std::fabs(tax) / divisor));
}

//! "CIENTO VEINTITRES y 45/100 SOLES" from "CIENTO VEINTITRES SOLES 45/100 M.E.".
std::string AmountInWords(double total) {
  // A credit note carries a negative total; the document states every amount unsigned.
  std::string text = TUtil::CantidadConLetra(std::fabs(total), "PEN", "");
  const std::size_t suffix = text.find(" M.E.");
  if (suffix != std::string::npos) text.erase(suffix);
  // Without a slash, or with one too near the start to leave two cent digits before it, the text
  // is only trimmed.
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos || slash < 2) return Trim(text);
  // Takes the two digits before the slash as the start of the cents: "45/100".
  const std::string cents = Trim(text.substr(slash - 2));
  std::string words = Trim(text.substr(0, slash - 2));
  const std::size_t sol = words.find(" SOL");
  if (sol == std::string::npos) return words + " " + cents;
  // The cents go in front of the currency word. Without " SOL" they are appended at the end.
  return words.insert(sol, " y " + cents);
}

std::string GeneralNumber(double value) {
  char text[64];
  // Up to 15 significant digits, without trailing zeros: 18.0 prints as "18".
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

void Widen(TDocRecord& en) {
  // Only grows the record, so a header already widened keeps its fields.
  if (en.size() < kWideHeaderSize) en.resize(kWideHeaderSize);
}

std::vector<std::string> MessageLines(const std::string& option) {
  // Every line-break style becomes \n before splitting; a blank option gives no lines.
  const std::string text = ReplaceAll(ReplaceAll(Trim(option), "\r\n", "\n"), "\r", "\n");
  if (text.empty()) return {};
  return Split(text, '\n');
}

}  // namespace

std::string TPaperless::BuildDocumentPeru(const std::string& ADocumentUUID, int ATD, int ASourceDocument) {
  const TPeruDocument document = LoadDocumentPeru(ASourceDocument, ADocumentUUID);
  const TPeruHeader& header = document.Header;
  // Nothing is written for a document that was not found or has a zero total.
  if (!document.Found || header.Total == 0) return {};

  // A fraction, not a percentage: 0.18 for tax 18 on a total of 118.
  const float taxPercentage = static_cast<float>(TaxRate(header.Tax1, header.Total));

  // ---- header ----
  TDocRecord en = NewRecord("EN", kHeaderSize);
  en[1] = TwoDigits(ATD);
  if (ATD == kCreditNote) {
    if (document.Origins.empty() || document.Origins.front().Folio.empty())
      throw EBusinessRuleException("La nota de credito no tiene un documento origen en paerless");
    // Only the first origin fills EN; every origin gets its own RE record later.
    const TPeruOrigin& origin = document.Origins.front();
    en[3] = origin.CreditNoteType;
    en[4] = origin.Folio;
    en[5] = origin.ReasonDescription;
  }
  en[6] = DateIso(header.CreationDate);
  en[7] = header.CurrencyCode;
  en[8] = DocField(CleanTaxNumber(GetStoreOption(804)));
  en[9] = DocField(GetStoreOption(816));
  en[10] = en[11] = DocField(GetStoreOption(805));
  en[12] = DocField(GetStoreOption(817));
  en[13] = DocField(GetStoreOption(812));
  en[14] = DocField(GetStoreOption(814));
  en[15] = DocField(GetStoreOption(813));
  en[16] = DocField(GetStoreOption(815));
  en[17] = en[28] = CleanTaxNumber(header.CustomerTaxCode);
  en[18] = en[29] = header.CustomerTaxCodeType;
  en[19] = header.CustomerName;
  en[20] = header.CustomerStreet;
  // The net is unsigned (total -118 with tax -18 gives 100), while fields 22 and 25 keep their
  // signs.
  en[21] = Amount2(std::fabs(header.Total) - std::fabs(header.Tax1));
  en[22] = Amount2(header.Tax1);
  en[25] = Amount2(header.Total);

  // DOC repeats the net from EN field 21 and is updated again when advances lower it.
  TDocRecord doc = {"DOC", "1001", en[21]};
  const TDocRecord dn = {"DN", "1", "1000", AmountInWords(header.Total)};

  // ---- lines ----
  std::vector<TDetail> details;
  bool hasGiftCertificate = false, hasVirtualWalletRecharge = false;
  int line = 0;
  double itemTaxPerc = 0, lastItemTaxPerc = -1;
  double detQuantity = 0, detPrice = 0, detTax1 = 0;
  std::string detUnitName, detItemCode, detItemDescription;
  // Runs once per finished parent line, after its kit components are folded in. It rejects a price
  // that rounds to 0.00 and a tax rate that differs from the previous line's.
  const auto completeLine = [&] {
    if (RoundDecimals(2, detPrice) == 0)
      throw EBusinessRuleException("Por disposición fiscal no se permiten ventas con precio = 0.00");
    if (lastItemTaxPerc != -1 && itemTaxPerc != lastItemTaxPerc)
      throw EBusinessRuleException(
          "La venta de artículos con diferentes tasas de impuestos no esta soportada para el enlace de paperless");
    lastItemTaxPerc = itemTaxPerc;
  };
  for (std::size_t row = 0; row < document.Lines.size(); ++row) {
    const TPeruLine& source = document.Lines[row];
    const bool component = !source.ParentKitUUID.empty();
    if (component) {
      // A component before any parent line has nothing to fold into.
      if (line == 0) throw EBusinessRuleException("El componente de un kit no tiene renglón padre en el documento");
      // Components fold into their parent as amounts per parent unit: a component with price 10
      // and quantity 2, under a parent with quantity 4, adds 5 to the price.
      detPrice += TUtil::SecureDiv(source.Price * source.Quantity, detQuantity);
      detTax1 += TUtil::SecureDiv(source.Tax1 * source.Quantity, detQuantity);
    } else {
      if (line > 0) completeLine();
      ++line;
      details.emplace_back();
      detQuantity = source.Quantity;
      detPrice = source.Price;
      detTax1 = source.Tax1;
      detUnitName = source.UnitName;
      detItemCode = source.ItemCode;
      detItemDescription = source.ItemDescription;
    }
    // The rate is recomputed after every row, so the last row of a line decides it. The final row
    // completes the last line here, because no later parent row will.
    itemTaxPerc = 100 * TaxRate(detTax1, detPrice);
    if (row + 1 == document.Lines.size()) completeLine();
    if (source.Tax2 != 0 && source.Tax3 != 0)
      throw EBusinessRuleException(
          "La venta de artículos con mas de un impuesto no esta soportada para el enlace de paperless");

    // The detail is rewritten on every row of its line, so after the last component it holds the
    // folded totals. For example, price 118, tax 18 and quantity 2 give a unit net of 100 and a DE
    // field 5 of 200.
    const double p = std::fabs(detPrice), x = std::fabs(detTax1), q = std::fabs(detQuantity);
    TDetail& detail = details.back();
    detail.DE[1] = std::to_string(line);
    detail.DE[2] = Amount2(p);
    detail.DE[3] = detUnitName;
    detail.DE[4] = Amount2(q);
    detail.DE[5] = Amount2((p - x) * q);
    detail.DE[6] = detItemCode;
    detail.DE[7] = "01";
    detail.DE[8] = detail.DE[9] = Amount2(p - x);
    detail.DEDI[1] = detItemDescription;
    detail.DEIM[1] = detail.DEIM[3] = Amount2(x);
    detail.DEIM[2] = Amount2(p - x);
    detail.DEIM[4] = Amount2(itemTaxPerc);
    detail.DEIM[6] = "10";
    detail.DEIM[8] = "1000";
    detail.DEIM[9] = "IGV";
    detail.DEIM[10] = "VAT";

    // The flags are set by any row, components included.
    if (source.ItemTypeCode == "GC") hasGiftCertificate = true;
    if (source.ItemTypeCode == "VWGI" || source.ItemTypeCode == "VWAI") hasVirtualWalletRecharge = true;
  }
  if (hasGiftCertificate || hasVirtualWalletRecharge) {
    Widen(en);
    en[62] = "04";
  }

  // ---- payments and the advance documents they settle ----
  double paid[4] = {0, 0, 0, 0}, ppAmount = 0;
  std::vector<TDocRecord> pp;
  for (const TPeruPayment& payment : document.Payments) {
    // paid holds unsigned sums in four slots: other tenders, TARJETA, CREDITO, and the change of
    // every payment.
    paid[3] += std::fabs(payment.Change);
    const std::string& kind = payment.TenderTypeExternalID2;
    paid[kind == "CREDITO" ? 2 : kind == "TARJETA" ? 1 : 0] += std::fabs(payment.Amount);
    const std::string& code = payment.TenderTypeCode;
    if (ASourceDocument == kSourceStoreCreditPayment && (code == "GC" || code == "VWG" || code == "VWA"))
      throw EBusinessRuleException(
          "La generación de un documento de anticipo no puede tener como forma de pago otro documento de anticipo");
    for (const TAdvanceDocument& advance :
         ApplyAdvancePayments(payment.SourceUUID, code, payment.Amount, payment.StoreCreditDocumentTypeID)) {
      // Advance amounts include tax; dividing by 1 + rate gives the net, so 118 at 0.18 gives 100.
      const double net = advance.Amount / (1 + taxPercentage);
      ppAmount += net;
      // TD 1 maps to "02" and any other TD to "03"; the fields between the amount and the TD stay
      // empty.
      pp.push_back({"PP", advance.TD == 1 ? "02" : "03", Amount2(net), "", "", "", std::to_string(advance.TD),
                    DocField(advance.Folio)});
    }
  }
  if (!pp.empty()) {
    Widen(en);
    // The header is restated on the net left after the advances. A net of 300 less 100 of advances
    // gives 200, with tax 36 and total 236 at 0.18; field 63 holds the 100, and DOC takes the new
    // net.
    const double m = std::fabs(header.Total) - std::fabs(header.Tax1) - ppAmount;
    en[21] = Amount2(m);
    en[22] = Amount2(m * taxPercentage);
    en[25] = Amount2((1 + taxPercentage) * m);
    en[63] = Amount2(ppAmount);
    doc[2] = en[21];
  }
  // DI takes the tax from EN field 22 twice, after any adjustment for advances.
  const TDocRecord di = {"DI", en[22], en[22], "1000", "IGV", "VAT"};

  // ---- named values and message blocks ----
  const std::vector<std::pair<std::string, std::string>> named = {
      {"DirSucursal", document.Store.Street},
      {"DisSucursal", document.Store.CityName},
      {"ValorIGV", GeneralNumber(RoundDecimals(2, taxPercentage) * 100) + "%"},
      {"PagWeb", DocField(GetGlobalOption(23207))},
      {"NomSucursal", document.Store.Name},
      {"Hora", TimeText(header.CreationDate)},
      {"Serie", ""},
      {"NomCajero", header.SalesPersonLogin},
      {"TextoPago1", DocField(GetGlobalOption(23208))},
      {"TextoPago2", DocField(GetGlobalOption(23209))},
      {"TextoPago3", DocField(GetGlobalOption(23210))},
      {"TextoPago4", DocField(GetGlobalOption(23211))},
      {"ValorPago1", Amount2(paid[0])},
      {"ValorPago2", Amount2(paid[1])},
      {"ValorPago3", Amount2(paid[2])},
      {"ValorPago4", Amount2(paid[3])},
  };
  // A block is written only for a store option with some text, in the fixed order listed.
  std::vector<TPES> blocks;
  for (const auto& [name, option] :
       std::vector<std::pair<std::string, int>>{{"MensajesDt", 818}, {"MensajesItem", 819}, {"MensajesPago", 820}}) {
    std::vector<std::string> lines = MessageLines(GetStoreOption(option));
    if (!lines.empty()) blocks.push_back({name, std::move(lines)});
  }

  // ---- the text ----
  std::string text = RecordTextSeparated(en) + RecordTextSeparated(doc) + RecordTextSeparated(dn);
  for (const TDetail& detail : details)
    text += RecordTextSeparated(detail.DE) + RecordTextSeparated(detail.DEDI) + RecordTextSeparated(detail.DEIM);
  text += RecordTextSeparated(di);
  if (ATD == kCreditNote)
    for (const TPeruOrigin& origin : document.Origins)
      text += RecordTextSeparated(
          {"RE", origin.Folio, DateIso(origin.CreationDate), TwoDigits(origin.TD), origin.TD == 1 ? "02" : "03"});
  for (const TDocRecord& record : pp) text += RecordTextSeparated(record);
  for (const auto& [name, value] : named) text += RecordTextSeparated({"PE", name, DocField(value)});
  for (const TPES& block : blocks) {
    text += RecordTextSeparated({"PES", block.ID});
    // PESD lines are numbered from 1 within their block.
    for (std::size_t n = 0; n < block.PESD.size(); ++n)
      text += RecordTextSeparated({"PESD", std::to_string(n + 1), DocField(block.PESD[n])});
  }
  return Trim(text);
}

}  // namespace zant
