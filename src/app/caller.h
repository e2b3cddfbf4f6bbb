#pragma once
// The subject of a remote method that needs no business object: its RID is read and checked
// as every request context's is (TRequestInfoCommon), and kept as it came, for methods that
// hand it on to the central server.

#include <utility>

#include "common/variant.h"
#include "service/request_context.h"

namespace zant {

struct TCaller : TRequestInfoCommon {
  //! Throws what TRequestInfoCommon's constructor throws.
  explicit TCaller(Variant rid) : TRequestInfoCommon(rid), RID(std::move(rid)) {}

  const Variant RID;
};

}  // namespace zant
