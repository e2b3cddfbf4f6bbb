#pragma once
// Bind: one row of a method table. From the wire name, a C++ function and the names of its
// parameters it makes the registry entry: the parameter types that the dispatcher checks,
// the conversion of each decoded argument to its C++ parameter, and the answer. Nothing is
// read by a hand-written index.
//
// The C++ signature decides:
//   - Subject methods: a member function of a subject class, or (Bind<Subject>) a callable
//     whose first parameter is `Subject&`. The RID comes first on the wire; the subject is
//     built from it for the one call (`Subject(const Variant& rid)`) and freed afterwards.
//   - Free functions and lambdas (no subject): a `TRidParam` parameter is the RID.
//   - Inputs are the parameters taken by value or by const reference, in declaration order:
//     std::string String, int Integer, std::int64_t Int64, double Double, bool Boolean,
//     Variant Variant, TRidParam RID. TDateTime is a double and a dataset packet a Variant:
//     their row states the wire type beside the name ({"AFromDate", ParamType::DateTime},
//     {"AData", ParamType::Packet}).
//   - Out values are the parameters taken by non-const reference: not sent by the
//     workstation, they start as the type's default value.
//   - The answer is the result (void: unassigned, sent as null); with out values, the
//     variant array of the out values in declaration order followed by the result when
//     there is one (the registry's contract).
//
// A row whose names do not match the inputs, or whose stated wire type does not fit the C++
// type, throws Exception when the table is built (at service creation).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/exception.h"
#include "common/variant.h"
#include "rpc/method_registry.h"

namespace zant {

//! The RID argument of a free function (subject methods get theirs implicitly).
struct TRidParam {
  Variant Packet;
};

//! The wire name of one input parameter, with its wire type where the C++ type alone does
//! not decide it.
struct TParamName {
  TParamName(const char* name) : Name(name) {}  // NOLINT: a row lists plain names
  TParamName(const char* name, ParamType type) : Name(name), Type(type) {}
  std::string Name;
  std::optional<ParamType> Type;
};

namespace bind_detail {

template <class... A>
struct TTypes {};

//! Result and parameter types of a function pointer, member function pointer or lambda.
template <class F>
struct TSignature : TSignature<decltype(&F::operator())> {};
template <class R, class... A>
struct TSignature<R (*)(A...)> {
  using Result = R;
  using Args = TTypes<A...>;
};
template <class R, class C, class... A>
struct TSignature<R (C::*)(A...)> {
  using Result = R;
  using Args = TTypes<A...>;
  using Class = C;
};
template <class R, class C, class... A>
struct TSignature<R (C::*)(A...) const> : TSignature<R (C::*)(A...)> {};

template <class T>
struct TDropFirst;
template <class First, class... Rest>
struct TDropFirst<TTypes<First, Rest...>> {
  using Type = TTypes<Rest...>;
};

template <class A>
inline constexpr bool kIsOut = std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>;

template <class A>
using TValue = std::remove_cvref_t<A>;

template <class>
inline constexpr bool kAlwaysFalse = false;

template <class T>
constexpr ParamType NaturalType() {
  if constexpr (std::is_same_v<T, TRidParam>)
    return ParamType::RID;
  else if constexpr (std::is_same_v<T, std::string>)
    return ParamType::String;
  else if constexpr (std::is_same_v<T, bool>)
    return ParamType::Boolean;
  else if constexpr (std::is_same_v<T, int>)
    return ParamType::Integer;
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return ParamType::Int64;
  else if constexpr (std::is_same_v<T, double>)
    return ParamType::Double;
  else if constexpr (std::is_same_v<T, Variant>)
    return ParamType::Variant;
  else
    static_assert(kAlwaysFalse<T>, "a remote parameter has no wire type for this C++ type");
}

//! The wire type of an input: the stated one when it fits the C++ type, else the natural one.
template <class T>
ParamType WireType(const std::string& method, const TParamName& name) {
  constexpr ParamType natural = NaturalType<T>();
  if (!name.Type || *name.Type == natural) return natural;
  const bool fits = (natural == ParamType::Double && *name.Type == ParamType::DateTime) ||
                    (natural == ParamType::Variant && *name.Type == ParamType::Packet);
  if (!fits) throw Exception("Method '" + method + "': parameter '" + name.Name + "' cannot be sent as that type");
  return *name.Type;
}

template <class T>
T FromWire(const Variant& wire, ParamType type) {
  if constexpr (std::is_same_v<T, TRidParam>)
    return TRidParam{wire};
  else if constexpr (std::is_same_v<T, std::string>)
    return wire.AsString();
  else if constexpr (std::is_same_v<T, bool>)
    return wire.AsBoolean();
  else if constexpr (std::is_same_v<T, int>)
    return wire.AsInt();
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return wire.AsInt64();
  else if constexpr (std::is_same_v<T, double>)
    return type == ParamType::DateTime ? wire.AsDateTime() : wire.AsDouble();
  else
    return wire;
}

template <class T>
Variant ToWire(T&& value) {
  return Variant(std::forward<T>(value));
}

//! The shape of one bound function: which C++ parameters are inputs, and where on the wire.
template <bool WithSubject, class... A>
struct TShape {
  static constexpr std::size_t kCount = sizeof...(A);
  static constexpr std::size_t kFirstWire = WithSubject ? 1 : 0;
  static constexpr std::size_t kNamed = ((!kIsOut<A> && !std::is_same_v<TValue<A>, TRidParam>)+... + 0);
  static constexpr bool kHasOuts = (kIsOut<A> || ...);

  //! The wire position of each C++ parameter (unused for out values).
  static constexpr std::array<std::size_t, sizeof...(A) + 1> WirePositions() {
    std::array<std::size_t, sizeof...(A) + 1> positions{};
    std::size_t next = kFirstWire, i = 0;
    ((positions[i++] = kIsOut<A> ? 0 : next++), ...);
    return positions;
  }

  //! The parameter list checked by the dispatcher: the RID first for a subject, then the
  //! inputs in order.
  static std::vector<ParamSpec> Params(const std::string& method, const std::vector<TParamName>& names) {
    if (names.size() != kNamed)
      throw Exception("Method '" + method + "' names " + std::to_string(names.size()) +
                      " parameter(s), its function takes " + std::to_string(kNamed));
    std::vector<ParamSpec> params;
    if constexpr (WithSubject) params.push_back({"RID", ParamType::RID});
    std::size_t named = 0;
    [[maybe_unused]] const auto add = [&]<class P>(std::type_identity<P>) {
      using T = TValue<P>;
      if constexpr (kIsOut<P>) {
        return;
      } else if constexpr (std::is_same_v<T, TRidParam>) {
        params.push_back({"RID", ParamType::RID});
      } else {
        const TParamName& name = names[named++];
        params.push_back({name.Name, WireType<T>(method, name)});
      }
    };
    (add(std::type_identity<A>{}), ...);
    return params;
  }
};

//! Calls `call(values...)` with the decoded inputs and default-made out values, and makes
//! the answer.
template <class Result, bool WithSubject, class... A, class Invoke, std::size_t... I>
Variant CallBound(const Invoke& call, const CallArgs& args, const std::vector<ParamSpec>& params,
                  std::index_sequence<I...>) {
  using Shape = TShape<WithSubject, A...>;
  static constexpr auto kWire = Shape::WirePositions();
  std::tuple<TValue<A>...> values{[&]() -> TValue<A> {
    if constexpr (kIsOut<A>)
      return TValue<A>{};
    else
      return FromWire<TValue<A>>(args[kWire[I]], params[kWire[I]].Type);
  }()...};
  const auto outValues = [&] {
    VariantArray answer;
    [[maybe_unused]] const auto addOut = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      if constexpr (kIsOut<std::tuple_element_t<J, std::tuple<A...>>>) answer.push_back(ToWire(std::get<J>(values)));
    };
    (addOut(std::integral_constant<std::size_t, I>{}), ...);
    return answer;
  };
  if constexpr (std::is_void_v<Result>) {
    call(std::get<I>(values)...);
    if constexpr (Shape::kHasOuts)
      return Variant(outValues());
    else
      return Variant();
  } else {
    Result result = call(std::get<I>(values)...);
    if constexpr (Shape::kHasOuts) {
      VariantArray answer = outValues();
      answer.push_back(ToWire(std::move(result)));
      return Variant(std::move(answer));
    } else {
      return ToWire(std::move(result));
    }
  }
}

template <class Subject, class F, class Result, class... A>
MethodEntry BindSubject(std::string name, F f, const std::vector<TParamName>& names, TTypes<A...>) {
  using Shape = TShape<true, A...>;
  std::vector<ParamSpec> params = Shape::Params(name, names);
  MethodHandler handler = [f = std::move(f), params](const CallArgs& args) {
    Subject subject(args[0]);
    const auto call = [&](auto&... values) -> Result { return std::invoke(f, subject, values...); };
    return CallBound<Result, true, A...>(call, args, params, std::index_sequence_for<A...>{});
  };
  return {std::move(name), std::move(params), std::move(handler)};
}

template <class F, class Result, class... A>
MethodEntry BindFree(std::string name, F f, const std::vector<TParamName>& names, TTypes<A...>) {
  using Shape = TShape<false, A...>;
  std::vector<ParamSpec> params = Shape::Params(name, names);
  MethodHandler handler = [f = std::move(f), params](const CallArgs& args) {
    const auto call = [&](auto&... values) -> Result { return std::invoke(f, values...); };
    return CallBound<Result, false, A...>(call, args, params, std::index_sequence_for<A...>{});
  };
  return {std::move(name), std::move(params), std::move(handler)};
}

}  // namespace bind_detail

//! A subject method: `Bind("POS_GetItemByBarcode", &TPOSItems::GetItemByBarcode, {"ABarcode",
//! "AToSale"})`. With an explicit Subject, `f` may also be a callable taking `Subject&` first
//! (for a row that fixes or reorders arguments). Without one and without a member function,
//! `f` is a free function or lambda and the RID is only where it takes a TRidParam.
template <class Subject = void, class F>
MethodEntry Bind(std::string name, F f, const std::vector<TParamName>& names) {
  using Signature = bind_detail::TSignature<F>;
  using Result = typename Signature::Result;
  if constexpr (std::is_member_function_pointer_v<F>) {
    using Owner = std::conditional_t<std::is_void_v<Subject>, typename Signature::Class, Subject>;
    return bind_detail::BindSubject<Owner, F, Result>(std::move(name), std::move(f), names, typename Signature::Args{});
  } else if constexpr (!std::is_void_v<Subject>) {
    using Args = typename Signature::Args;
    return bind_detail::BindSubject<Subject, F, Result>(std::move(name), std::move(f), names,
                                                        typename bind_detail::TDropFirst<Args>::Type{});
  } else {
    return bind_detail::BindFree<F, Result>(std::move(name), std::move(f), names, typename Signature::Args{});
  }
}

}  // namespace zant
