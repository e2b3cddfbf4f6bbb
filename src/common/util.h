#pragma once
// TUtil: stateless text, number, date, variant, file and JSON helpers shared by every
// subsystem. All methods are static, thread-safe and, unless stated, never throw on null
// or malformed input (they give 0, false or the empty text).

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/variant.h"

namespace zant {

class CodePage;
class DataSet;

class TUtil {
 public:
  TUtil() = delete;

  // ---- templates ----------------------------------------------------------------------
  //! See format_sql.h (same contract, same errors).
  static std::string FormatSQL(std::string_view fmt, const VariantArray& values);
  static std::string FormatSQL(const std::vector<std::string>& lines, const VariantArray& values);

  // ---- text -----------------------------------------------------------------------------
  //! Every text followed by CR LF, concatenated.
  static std::string ConcatLn(const std::vector<std::string>& values);
  //! Every ' doubled.
  static std::string FixQuote(std::string_view text);
  //! Every occurrence of `oldStr` replaced by `newStr` (case-sensitive).
  static std::string Replace(std::string_view str, std::string_view oldStr, std::string_view newStr);

  //! Prepends `pad` until the text has at least `len` characters, then keeps the last `len`
  //! (a longer text is cut on the left). Lengths count UTF-8 characters. An empty `pad`
  //! only cuts. The variant form pads the value's default text.
  static std::string LPad(const std::string& text, int len, const std::string& pad);
  static std::string LPad(const char* text, int len, const std::string& pad);
  static std::string LPad(const Variant& value, int len, const std::string& pad);
  //! Appends `pad` likewise, then keeps the first `len` characters.
  static std::string RPad(const std::string& text, int len, const std::string& pad);
  static std::string RPad(const char* text, int len, const std::string& pad);
  static std::string RPad(const Variant& value, int len, const std::string& pad);

  //! A new random (version 4) GUID: 36 upper-case hexadecimal characters in 8-4-4-4-12
  //! groups, no braces. Throws ECryptoError when the system's random source fails.
  static std::string NewUUID();

  // ---- lenient variant conversions -------------------------------------------------------
  // Unassigned and null give 0 (false); a text that is not a number (date, Boolean) gives 0
  // (false); other scalars are converted as Variant does. Arrays, byte arrays and datasets
  // throw EVariantError, as they cannot stand for a number.
  static int VarToInt(const Variant& value);  //!< also 0 for an integer text outside 32 bits
  static std::int64_t VarToInt64(const Variant& value);
  static double VarToExtended(const Variant& value);
  static TDateTime VarToDate(const Variant& value);
  static bool VarToBoolean(const Variant& value);

  //! `numerator` / `denominator`; 0 when the denominator is 0.
  static double SecureDiv(double numerator, double denominator);

  // ---- program files ------------------------------------------------------------------------
  //! Full path of the running executable (empty when it cannot be read).
  static std::string GetModuleFileName();
  //! The folder of the running executable, without the trailing "/"; empty when none.
  static std::string GetCurrentDir();
  //! "major.minor.release.build" of a Windows executable's version resource; for other
  //! files the trimmed first line of "<file>.version" beside it; otherwise empty.
  static std::string GetVersionFromFile(const std::string& fileName);
  //! The version of this program (the project version).
  static std::string GetVersion();
  //! The leading decimal digits as an integer; 0 when the text does not start with a digit
  //! (or the number does not fit 32 bits).
  static int GetMayorFromVersion(std::string_view version);
  //! Repairs UTF-8 text that was read as 8-bit text: converts it to the 8-bit code page and
  //! reads those bytes as UTF-8. The text is returned unchanged when it cannot be converted
  //! or the bytes are not UTF-8. The one-argument form uses the default code page.
  static std::string DecodeString(std::string_view text);
  static std::string DecodeString(std::string_view text, const CodePage& codePage);
  //! The whole file. Throws EInOutError when it cannot be read.
  static Bytes GetBytesFromFile(const std::string& fileName);

  // ---- JSON -------------------------------------------------------------------------------
  //! Fills the current record of `dataset` (which the caller has put in Insert or Edit state)
  //! from the members of `obj` named like its fields (exact case). A missing member leaves
  //! the field alone; JSON null or the text "null" sets null; integers, floats, Booleans,
  //! dates (JSONToDateTime) and binary (hexadecimal text) are converted by field kind,
  //! leniently (0 for malformed numbers); other kinds take the member's text.
  static void JSONToDataSet(const boost::json::object& obj, DataSet& dataset);
  //! Reads the digits of the text as yyyymmddhhnnsszzz (other characters dropped, missing
  //! parts 0). An invalid date or time gives 0.
  static TDateTime JSONToDateTime(std::string_view value);

  // ---- amounts in words -------------------------------------------------------------------
  //! The amount in words with currency and cents, in Spanish or, when `languageCode` is
  //! exactly "ENU", in English: "DOCE DÓLARES 50/100 M.E.". The amount is rounded to cents
  //! first.
  static std::string CantidadConLetra(double amount, std::string_view currency, std::string_view languageCode);
};

}  // namespace zant
