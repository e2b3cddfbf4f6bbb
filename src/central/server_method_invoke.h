/*
 * Turns each proxy method's C++ signature into a call. Prepare builds and caches the command
 * description for each method id. Invoke then puts every argument not wrapped by Out into the
 * input array, calls the channel and unpacks the answer. Without out-parameters the answer is the
 * result itself; with them, the answer array supplies the out values in argument order, followed
 * by the result.
 */
#pragma once
// The one body behind every proxy method (private to the proxy's sources): marshal the
// inputs, call, unmarshal the out values and the result.

#include <string>
#include <type_traits>

#include "central/server_methods_client.h"
#include "common/exception.h"

namespace zant {

namespace detail {

//! An out-parameter of a proxy call: takes no input, receives a value from the answer.
template <class T>
struct TOutParam {
  // Holds a reference, so the wrapped variable must outlive the Invoke that fills it.
  T& value;
};

template <class T>
struct IsOutParam : std::false_type {};
template <class T>
struct IsOutParam<TOutParam<T>> : std::true_type {};

inline void FromWire(const Variant& wire, Variant& value) {
  value = wire;
}
inline void FromWire(const Variant& wire, std::string& value) {
  // An empty wire value becomes an empty string instead of going through AsString.
  value = wire.IsEmpty() ? std::string() : wire.AsString();
}
inline void FromWire(const Variant& wire, int& value) {
  value = wire.AsInt();
}
inline void FromWire(const Variant& wire, std::int64_t& value) {
  value = wire.AsInt64();
}
inline void FromWire(const Variant& wire, bool& value) {
  value = wire.AsBoolean();
}
inline void FromWire(const Variant& wire, double& value) {
  value = wire.AsDouble();
}

template <class T>
T FromWire(const Variant& wire) {
  T value{};
  FromWire(wire, value);
  return value;
}

template <class Arg>
void AppendInput(VariantArray& inputs, const Arg& arg) {
  if constexpr (!IsOutParam<Arg>::value) inputs.emplace_back(arg);
}

template <class Arg>
void ReadOut(const VariantArray& values, std::size_t& position, const Arg& arg) {
  if constexpr (IsOutParam<Arg>::value) FromWire(values[position++], arg.value);
}

//! The answer of a method with out-parameters: exactly the out values then the result.
const VariantArray& ExpectOutValues(const TServerMethodCommand& command, const Variant& answer);

}  // namespace detail

template <class T>
detail::TOutParam<T> Out(T& value) {
  return {value};
}

template <class Result, class... Args>
const TServerMethodCommand& TZantServerMethodsClient::Prepare(TServerMethodId id) {
  // The command for an id is built once and then reused. Its parameter kinds and result flag come
  // from the template arguments of the first Invoke for that id.
  auto& slot = commands_[static_cast<std::size_t>(id)];
  if (!slot) {
    slot = std::make_unique<TServerMethodCommand>(
        TServerMethodCommand{id,
                             std::string(kServerMethodsClassName) + "." + std::string(ServerMethodName(id)),
                             {(detail::IsOutParam<Args>::value ? TServerParamKind::Out : TServerParamKind::In)...},
                             !std::is_void_v<Result>});
  }
  return *slot;
}

template <class Result, class... Args>
Result TZantServerMethodsClient::Invoke(TServerMethodId id, const Args&... args) {
  const TServerMethodCommand& command = Prepare<Result, Args...>(id);
  VariantArray inputs;
  inputs.reserve(command.InputCount());
  (detail::AppendInput(inputs, args), ...);
  const Variant answer = connection_.Call(command.MethodName(), inputs);

  constexpr bool kHasOuts = (detail::IsOutParam<Args>::value || ...);
  if constexpr (!kHasOuts) {
    if constexpr (!std::is_void_v<Result>) return detail::FromWire<Result>(answer);
  } else {
    // For example, with arguments (int, Out(s), Out(n)) and a bool result, the inputs are [int]
    // and the answer is [s, n, result]. The fold assigns values[0] and values[1], leaving position
    // at 2 for the result.
    const VariantArray& values = detail::ExpectOutValues(command, answer);
    std::size_t position = 0;
    (detail::ReadOut(values, position, args), ...);
    if constexpr (!std::is_void_v<Result>) return detail::FromWire<Result>(values[position]);
  }
}

}  // namespace zant
