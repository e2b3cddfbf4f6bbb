// CFDi: the asynchronous request to the central server and the wait for its answer.

#include "pos/cfdi.h"

#include <thread>
#include <utility>

#include "central/rpc_client.h"
#include "central/server_methods_client.h"
#include "common/business_rule_exception.h"
#include "common/exception.h"
#include "common/logging.h"
#include "common/text.h"
#include "common/util.h"

namespace zant {

namespace {

constexpr int kCFDiTimeoutOption = 506;
constexpr int kDefaultCFDiTimeoutMs = 45000;
//! The sixth failure to reach the central server ends the wait.
constexpr int kCountedFailureLimit = 5;
//! A request still unfinished after this many communication time-outs ends the wait.
constexpr int kUnfinishedWaitTimeouts = 6;
constexpr int kCommunicationErrorCode = -102;
constexpr const char* kCommunicationErrorMessage = "Error in communication";
constexpr const char* kConfirmLogPrefix = "[TPOS.CreateCFDiDocument] ";

using Clock = std::chrono::steady_clock;

//! Whether a failed poll is the central server out of reach (a transport failure or a
//! time-out) rather than the central server's own answer ("remote error").
bool IsCommunicationFailure(const std::exception& e) {
  const std::string text = LowerCase(e.what());
  if (text.find("remote error:") != std::string::npos) return false;
  if (dynamic_cast<const EServerMethodError*>(&e)) return false;
  if (dynamic_cast<const ERemoteConnectionError*>(&e)) return true;
  return text.find("time out") != std::string::npos || text.find("timeout") != std::string::npos;
}

[[noreturn]] void CommunicationError(const std::string& requestUUID) {
  throw EBusinessRuleException::WithMessage(kCommunicationErrorCode, kCommunicationErrorMessage, requestUUID);
}

//! The request packet with its StartRequestDate set and every change merged.
Variant StampedRequest(const Variant& packet, TDateTime startRequestDate) {
  DataSet request = FromPacket(packet);
  if (request.IsEmpty()) throw Exception("The CFDi request packet has no row");
  request.First();
  request.SetValue("StartRequestDate", Variant::FromDateTime(startRequestDate));
  request.Post();
  for (std::size_t row = 0; row < request.RowCount(); ++row) request.SetRowStatus(row, UpdateStatus::Unmodified);
  return ToPacket(request);
}

}  // namespace

TPOSCFDi::TPOSCFDi(const Variant& AReqInfoData, TCentralLinkPtr centralLink, TRemoteRequestPolling polling)
    : TPOS(AReqInfoData, std::move(centralLink)), FPolling(polling) {}

int TPOSCFDi::CFDiTimeoutMs() {
  const int timeout =
      ReadLocked([&](TDataBaseConnection&) { return IntOrDefault(GetStoreOption(kCFDiTimeoutOption), 0); });
  // 0 would leave the central calls without any bound.
  return timeout > 0 ? timeout : kDefaultCFDiTimeoutMs;
}

Variant TPOSCFDi::CreateCFDiDocument(const Variant& ACfdiPacketData, const std::string& ARequestUUID) {
  std::string requestUUID = TUtil::NewUUID();
  const int timeoutMs = CFDiTimeoutMs();
  if (!ARequestUUID.empty()) {
    // The workstation resumes waiting for a request it sent before: nothing is sent again.
    requestUUID = ARequestUUID;
  } else {
    CallCentralWithTimeout(timeoutMs, [&](TZantServerMethodsClient& server) {
      const Variant request = StampedRequest(ACfdiPacketData, server.GL_GetDateTime());
      server.CFDi_CreateDocument(GetRID(), requestUUID, request);
    });
  }
  WaitForRemoteRequest(timeoutMs, requestUUID, true);

  auto confirm = [&] {
    return CallCentralWithTimeout(timeoutMs, [&](TZantServerMethodsClient& server) {
      std::string tableUUID;
      Variant data1, data2;
      server.GL_ConfirmAsynchronousRequest(requestUUID, tableUUID, data1, data2);
      return data1;
    });
  };
  try {
    return confirm();
  } catch (const std::exception& e) {
    LogText(kConfirmLogPrefix + std::string(e.what()), TLogLevel::llError);
  }
  return confirm();
}

void TPOSCFDi::WaitForRemoteRequest(int timeoutMs, const std::string& ARequestUUID, bool retry) {
  const Clock::time_point start = Clock::now();
  const auto unfinishedLimit = std::chrono::milliseconds(timeoutMs) * kUnfinishedWaitTimeouts;
  std::chrono::milliseconds delay = FPolling.FirstDelay;
  int failures = 0;
  for (;;) {
    std::this_thread::sleep_for(delay);
    bool answered = false, finished = false;
    std::string errorMessage;
    try {
      finished = CallCentralWithTimeout(timeoutMs, [&](TZantServerMethodsClient& server) {
        return server.GL_AskForAsynchronousRequest(ARequestUUID, errorMessage);
      });
      answered = true;
    } catch (const std::exception& e) {
      // The central server's own answer ends the wait at once: asking again would not
      // change it.
      if (!retry || !IsCommunicationFailure(e)) throw;
      if (++failures > kCountedFailureLimit) CommunicationError(ARequestUUID);
    }
    const auto waited = Clock::now() - start;
    if (waited > FPolling.SlowDownAfter) delay = FPolling.LaterDelay;
    if (finished) {
      if (!errorMessage.empty()) throw Exception(errorMessage);
      return;
    }
    // A request the central server keeps reporting unfinished ends the wait too, so that
    // no call waits for ever; the workstation may resume it later.
    if (answered && waited > unfinishedLimit) CommunicationError(ARequestUUID);
  }
}

}  // namespace zant
