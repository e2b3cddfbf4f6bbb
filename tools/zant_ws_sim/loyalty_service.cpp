/*
 * Plays the loyalty points service in memory. Perform checks the namespace, the operation and its
 * argument names against a fixed table, then, under one mutex, dispatches to handlers that share
 * the cards, the pending redemptions and the accepted sales. SolicitaRedencion only reserves an
 * amount; ConfirmaOperacion with status 1 subtracts it from the card, and any other status
 * discards it. Registered tickets add one point per 10 units, while cancellations and returns take
 * points back. Answers are pipe-separated texts that lead with a balance, result or code.
 */
#include "loyalty_service.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace zant::wssim {

namespace {

const std::map<std::string, std::vector<std::string>>& Signatures() {
  static const std::map<std::string, std::vector<std::string>> signatures = {
      {"ConsultaSaldo", {"tarjeta", "sucursal", "caja"}},
      {"SolicitaRedencion", {"tarjeta", "monto", "sucursal", "caja", "Ticket"}},
      {"ConfirmaOperacion", {"Ticket", "status"}},
      {"guardaTicket", {"ticket"}},
      {"Checkpending", {"sucursal", "caja"}},
  };
  return signatures;
}

void CheckSignature(const TSoapCall& call) {
  if (call.Namespace != kLoyaltyNamespace) throw std::invalid_argument("wrong namespace " + call.Namespace);
  const auto found = Signatures().find(call.Operation);
  if (found == Signatures().end()) throw std::invalid_argument("unknown operation " + call.Operation);
  std::vector<std::string> names;
  for (const auto& argument : call.Arguments) names.push_back(argument.first);
  // Names must match in count and order, so ConsultaSaldo with caja before sucursal is refused.
  if (names != found->second) throw std::invalid_argument("wrong arguments for " + call.Operation);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  // Starts with one empty part, so "" gives one empty field and "a||b" gives three; the result is
  // never empty, which lets callers take [0].
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

long long Number(const std::string& text) {
  try {
    std::size_t used = 0;
    const double value = std::stod(text, &used);
    // The whole text must be a number: "12.7" gives 12, "12x" and "" give -1.
    return used == text.size() ? static_cast<long long>(std::floor(value)) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

//! One point per 10 currency units of the ticket's total.
long long Points(const std::string& total) {
  const long long value = Number(total);
  // For example "125" gives 12 points; text that is not a positive number gives 0.
  return value > 0 ? value / 10 : 0;
}

}  // namespace

TLoyaltyService::TLoyaltyService() {
  // This card exists before any SetCard call.
  cards_["5000000000000001"] = {1000, "Plata"};
}

void TLoyaltyService::SetCard(const std::string& card, long long balance, const std::string& level) {
  const std::lock_guard lock(mutex_);
  cards_[card] = {balance, level};
}

std::vector<std::string> TLoyaltyService::Tickets() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

std::string TLoyaltyService::Describe() const {
  const std::lock_guard lock(mutex_);
  std::ostringstream out;
  for (const auto& [card, state] : cards_) out << "card " << card << " " << state.Balance << " " << state.Level << "\n";
  for (const auto& [folio, r] : redemptions_)
    out << "redemption " << folio << " " << r.Card << " " << r.Amount << " " << (r.Confirmed ? 1 : 0) << "\n";
  for (const auto& [folio, t] : tickets_)
    out << "ticket " << folio << " " << t.Card << " " << t.Points << " " << (t.Cancelled ? 1 : 0) << "\n";
  return out.str();
}

std::string TLoyaltyService::Refusal(const std::string& operation, const std::string& code) {
  // ConfirmaOperacion puts its code second after a 0; every other operation puts it first,
  // followed by two zeros.
  if (operation == "ConfirmaOperacion") return "0|" + code;
  return code + "|0|0";
}

std::string TLoyaltyService::Perform(const TSoapCall& call) {
  CheckSignature(call);
  // The signature is checked before locking, so a refused call throws without touching any state.
  const std::lock_guard lock(mutex_);
  if (call.Operation == "ConsultaSaldo") return Balance(call);
  if (call.Operation == "SolicitaRedencion") return Redeem(call);
  if (call.Operation == "ConfirmaOperacion") return Confirm(call);
  if (call.Operation == "guardaTicket") return SaveTicket(call);
  return CheckPending(call);
}

std::string TLoyaltyService::CardAnswer(const std::string& card, const std::string& message) const {
  const TCard& state = cards_.at(card);
  // The fields are balance, message, level, a fixed "Oro" and a pending flag, which Balance sets
  // to 1 when a redemption waits.
  return std::to_string(state.Balance) + "|" + message + "|" + state.Level + "|Oro|0";
}

std::string TLoyaltyService::Balance(const TSoapCall& call) {
  const std::string card = call.Argument("tarjeta");
  if (!cards_.contains(card)) return "309|0";
  // A card with an unconfirmed redemption answers its balance flagged as pending instead of the
  // welcome.
  for (const auto& [folio, r] : redemptions_)
    if (r.Card == card && !r.Confirmed) {
      const TCard& state = cards_.at(card);
      return std::to_string(state.Balance) + "|Redencion pendiente|" + state.Level + "|Oro|1";
    }
  return CardAnswer(card, "Bienvenido");
}

std::string TLoyaltyService::Redeem(const TSoapCall& call) {
  const std::string card = call.Argument("tarjeta");
  const long long amount = Number(call.Argument("monto"));
  if (!cards_.contains(card)) return "309|0|0";
  // While one redemption of the card is unconfirmed, a new request gets that one back with flag 1,
  // so a card holds at most one.
  for (const auto& [folio, r] : redemptions_)
    if (r.Card == card && !r.Confirmed)
      return folio + "|" + r.Branch + "|" + r.Register + "|" + std::to_string(r.Amount) + "|" + card + "|1";
  TCard& state = cards_.at(card);
  // A bad monto gives -1 and is refused here. The answer shows the balance after the amount, but
  // the stored balance only drops on confirmation: with 1000 and 300 asked, the answer is
  // "AUT1|700|..." while the card keeps 1000.
  if (amount <= 0 || amount > state.Balance) return "331|0|0";
  // Keyed by the Ticket argument, which ConfirmaOperacion and Checkpending report and look up.
  redemptions_[call.Argument("Ticket")] = {card, call.Argument("sucursal"), call.Argument("caja"), amount, false};
  return "AUT" + std::to_string(++authorizations_) + "|" + std::to_string(state.Balance - amount) +
         "|Redencion autorizada|" + state.Level + "|Oro|0";
}

std::string TLoyaltyService::Confirm(const TSoapCall& call) {
  const auto found = redemptions_.find(call.Argument("Ticket"));
  // An unknown ticket and an already confirmed one get the same not-found answer.
  if (found == redemptions_.end() || found->second.Confirmed) return "0|Operacion no encontrada";
  // Only status "1" applies the amount; any other value drops the redemption and frees the card
  // for a new one.
  if (call.Argument("status") == "1") {
    cards_.at(found->second.Card).Balance -= found->second.Amount;
    found->second.Confirmed = true;
  } else {
    redemptions_.erase(found);
  }
  return "1|Operacion confirmada";
}

std::string TLoyaltyService::SaveTicket(const TSoapCall& call) {
  const std::string text = call.Argument("ticket");
  // Recorded before any check, so Tickets also lists refused texts.
  received_.push_back(text);
  const std::vector<std::string> fields = Split(text, '|');
  // Exactly 12 fields: the code reads 0 as the folio, 4 as the total, 6 as the card, 10 as the
  // reference (its first ';' part) and 11 as the kind.
  if (fields.size() != 12) return "300|0";
  const std::string& folio = fields[0];
  const std::string& card = fields[6];
  if (!cards_.contains(card)) return "309|0";
  if (fields[11] != "0" && fields[11] != "1") return "601|0";
  TCard& state = cards_.at(card);
  const std::string referenced = Split(fields[10], ';')[0];
  if (fields[11] == "0") {  // cancellation of an accepted sale
    if (referenced.empty()) return "602|0";
    // A cancellation must reference its own folio, and it takes back the points stored with that
    // sale.
    if (referenced != folio) return "603|0";
    const auto sale = tickets_.find(folio);
    if (sale == tickets_.end() || sale->second.Cancelled) return "335|0";
    state.Balance -= sale->second.Points;
    sale->second.Cancelled = true;
    return "100|" + CardAnswer(card, "Cancelacion registrada");
  }
  if (!referenced.empty()) {  // return of (part of) an accepted sale
    if (!tickets_.contains(referenced)) return "335|0";
    // A return deducts points from its own total, not from the sale's, and records nothing, so
    // each repeat deducts again.
    state.Balance -= Points(fields[4]);
    return "100|" + CardAnswer(card, "Devolucion registrada");
  }
  // A folio already accepted is refused, even when it was cancelled.
  if (tickets_.contains(folio)) return "324|0";
  tickets_[folio] = {card, Points(fields[4]), false};
  state.Balance += Points(fields[4]);
  return "100|" + CardAnswer(card, "Ticket registrado");
}

std::string TLoyaltyService::CheckPending(const TSoapCall& call) {
  // The map keeps folios in order, so the first unconfirmed one for this branch and register is
  // answered as "folio|amount"; "0" means none.
  for (const auto& [folio, r] : redemptions_)
    if (!r.Confirmed && r.Branch == call.Argument("sucursal") && r.Register == call.Argument("caja"))
      return folio + "|" + std::to_string(r.Amount);
  return "0";
}

}  // namespace zant::wssim
