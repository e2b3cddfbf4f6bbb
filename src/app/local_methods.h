#pragma once
// TZantLocalServerMethods: the remote interface of the store service, the one method table
// that the server publishes to the workstations. Built once at service creation by calling
// every family's registration function; read-only afterwards, so the dispatcher may serve
// it from any number of connection threads.

#include "central/central_link.h"
#include "rpc/method_registry.h"

namespace zant {

class TZantLocalServerMethods {
 public:
  //! Registers every family. The GL_ and POS_ relays reach the central server through
  //! `central` (not null); the POS subjects use the process's link. Throws Exception when
  //! two families register the same name.
  explicit TZantLocalServerMethods(TCentralLinkPtr central);
  TZantLocalServerMethods(const TZantLocalServerMethods&) = delete;
  TZantLocalServerMethods& operator=(const TZantLocalServerMethods&) = delete;

  const MethodRegistry& Registry() const { return registry_; }

 private:
  MethodRegistry registry_;
};

}  // namespace zant
