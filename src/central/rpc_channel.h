#pragma once
// IRpcChannel: the one operation a remote-method proxy needs from its connection.

#include <string_view>

#include "common/variant.h"

namespace zant {

class IRpcChannel {
 public:
  virtual ~IRpcChannel() = default;
  //! Invokes `method` with positional input `params` and returns the decoded result (for a
  //! method with out-parameters, the array of out values followed by the result). Throws
  //! what the transport or the remote side raised.
  virtual Variant Call(std::string_view method, const VariantArray& params) = 0;
};

}  // namespace zant
