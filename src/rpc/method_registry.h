#pragma once
// The remote method table: one entry per published method with its typed parameter list.
// Handlers see decoded arguments and return a value; they know nothing of HTTP or JSON.
// A method that is not registered is unknown to the workstation (-32601). Entries are
// usually made by Bind (rpc/method_binder.h), one row per method, one table per subject.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/variant.h"

namespace zant {

enum class ParamType { RID, String, Integer, Int64, Double, Boolean, DateTime, Packet, Variant };

struct ParamSpec {
  std::string Name;
  ParamType Type = ParamType::String;
};

//! The decoded input arguments of one call, in declaration order (the RID first when the
//! method takes one). Accessors convert with the declared type already checked.
class CallArgs {
 public:
  explicit CallArgs(VariantArray values) : values_(std::move(values)) {}
  const Variant& operator[](std::size_t i) const { return values_.at(i); }
  std::size_t size() const { return values_.size(); }
  std::string Str(std::size_t i) const { return values_.at(i).AsString(); }
  int Int(std::size_t i) const { return values_.at(i).AsInt(); }
  std::int64_t Int64(std::size_t i) const { return values_.at(i).AsInt64(); }
  double Dbl(std::size_t i) const { return values_.at(i).AsDouble(); }
  bool Bool(std::size_t i) const { return values_.at(i).AsBoolean(); }

 private:
  VariantArray values_;
};

//! A handler returns the call's result: the function value; for methods with out or var
//! parameters a variant array of those values in declaration order followed by the
//! function value when there is one; unassigned for a procedure (JSON null).
using MethodHandler = std::function<Variant(const CallArgs&)>;

struct MethodEntry {
  std::string Name;
  std::vector<ParamSpec> Params;  //!< input parameters only, RID included
  MethodHandler Handler;
};

class MethodRegistry {
 public:
  //! Throws Exception when the name is already registered.
  void Add(std::string name, std::vector<ParamSpec> params, MethodHandler handler);
  //! Adds every entry of a method table, in order. Throws Exception at the first name that
  //! is already registered (the entries before it stay registered).
  void Add(std::vector<MethodEntry> table);
  const MethodEntry* Find(std::string_view name) const;  //!< exact name
  std::size_t Size() const { return methods_.size(); }
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, MethodEntry, std::less<>> methods_;
};

}  // namespace zant
