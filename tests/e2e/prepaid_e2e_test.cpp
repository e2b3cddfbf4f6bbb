// Prepaid top-ups over the wire: the store service, the central server simulator and the
// prepaid service simulator as processes. Retry sleeps and counts come from the options,
// set small here.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "common/business_rule_exception.h"
#include "common/dataset_util.h"
#include "common/packet_codec.h"
#include "e2e/e2e_support.h"
#include "e2e/store_and_central.h"
#include "integrations/ws_sim_process.h"

namespace zant {
namespace {

using test::PacketColumn;
using test::RidJson;
using test::RpcAnswer;
using test::StoreAndCentral;

// Store ID carried in every request identity built with RidJson in this suite.
constexpr int kStore = 1;

//! A one-row packet of text fields, as JSON.
boost::json::value Packet(const std::vector<std::pair<std::string, std::string>>& values) {
  // Every field is declared as a 200-character string before the single row is appended, then
  // filled and posted; the DataSet is encoded to packet text and parsed back to JSON so it can be
  // sent as an RPC parameter.
  DataSet row;
  for (const auto& [field, value] : values) CreateField(row, FieldKind::String, field, 200);
  row.Append();
  for (const auto& [field, value] : values) row.SetValue(field, value);
  row.Post();
  return boost::json::parse(EncodePacket(row));
}

// One prepaid simulator process and one store/central pair serve every test of the suite, so
// faults armed by one test are cleared in SetUp before the next.
class PrepaidE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The simulator starts before the store, and TearDownTestSuite resets them in reverse order,
    // so the store is stopped before the service it calls.
    prepaid_ = std::make_unique<test::WsSimProcess>();
    test::StoreAndCentralOptions options;
    options.Demo = false;
    pair_ = std::make_unique<StoreAndCentral>(options);
    pair_->StartStore(true);
    // A lost answer shows within a second; three look-ups without a pause; numbers up to 3.
    pair_->OpenStoreDatabase().Execute(
        "INSERT INTO ConfigurationGlobalOption (UUID, ConfigurationOptionDefinitionID, Val) VALUES "
        "('E-23501', 23501, '1'), ('E-23502', 23502, '0'), ('E-23503', 23503, '3'), ('E-23504', 23504, '3')");
  }
  static void TearDownTestSuite() {
    pair_.reset();
    prepaid_.reset();
  }
  void SetUp() override { prepaid_->Control("clear-faults"); }

  // The UUID takes a suite-wide counter, so two top-ups of the same phone still differ, e.g.
  // "E-5510000001-1" then "E-5510000001-2".
  static boost::json::value TopUp(const std::string& phone, const std::string& amount = "50") {
    return Packet({{"UUID", "E-" + phone + "-" + std::to_string(++topUps_)},
                   {"Phone", phone},
                   {"URL", prepaid_->PrepaidURL()},
                   {"Version", "1.0"},
                   {"Terminal_Id", "T-1"},
                   {"Clerk_Id", "clerk-1"},
                   {"Account_Id", "ACC-1"},
                   {"Amount_Id", amount},
                   {"Product_Id", "P-1"},
                   {"Language_Id", "1"}});
  }
  // CAJA01 unless given; the wrap test uses CAJA02 so its invoice numbers are not shared with the
  // other tests' top-ups.
  static RpcAnswer Process(const boost::json::value& packet, const std::string& machine = "CAJA01") {
    return pair_->Pos("POS_ProcessPrepaid", {RidJson(kStore, machine), packet});
  }
  //! The stored rows of a phone: "ResponseCode/Approved/Retries/Invoice_Id".
  static std::vector<std::string> Stored(const std::string& phone) {
    // Throws instead of adding a failure, so a failed read stops the calling test; rows come back
    // in creation order.
    const RpcAnswer answer =
        pair_->Pos("POS_GetPrepaidTransactions", {RidJson(kStore), "Phone='" + phone + "' ORDER BY CreationDate"});
    if (answer.Error) throw std::runtime_error(*answer.Error);
    std::vector<std::string> rows;
    // The four columns come from the same packet and are read by the same index, giving e.g.
    // "00/1/3/2".
    const auto codes = PacketColumn(answer.Result, "ResponseCode"), approved = PacketColumn(answer.Result, "Approved"),
               retries = PacketColumn(answer.Result, "Retries"), invoices = PacketColumn(answer.Result, "Invoice_Id");
    for (std::size_t i = 0; i < codes.size(); ++i)
      rows.push_back(test::CellText(codes[i]) + "/" + test::CellText(approved[i]) + "/" + test::CellText(retries[i]) + "/" + test::CellText(invoices[i]));
    return rows;
  }

  static inline std::unique_ptr<test::WsSimProcess> prepaid_;
  static inline std::unique_ptr<StoreAndCentral> pair_;
  static inline int topUps_ = 0;
};

TEST_F(PrepaidE2ETest, ApprovedTopUpThenARepeatWithinTheWindowIsRefused) {
  // The first top-up is approved with no retries; the repeat for the same phone is refused with
  // code -104 and adds no row.
  const RpcAnswer first = Process(TopUp("5510000001"));
  ASSERT_FALSE(first.Error) << *first.Error;
  EXPECT_THAT(Stored("5510000001"), ::testing::ElementsAre(::testing::StartsWith("00/1/0/")));

  const RpcAnswer repeat = Process(TopUp("5510000001"));
  ASSERT_TRUE(repeat.Error);
  const auto error = EBusinessRuleException::FromTransportText(*repeat.Error);
  ASSERT_TRUE(error) << *repeat.Error;
  EXPECT_EQ(error->Code(), -104);
  EXPECT_THAT(error->Msg(), ::testing::HasSubstr("esperar 5 minutos"));
  EXPECT_EQ(Stored("5510000001").size(), 1u);
}

TEST_F(PrepaidE2ETest, LostAnswerIsRecoveredAndFailedLookUpsLeaveNoRow) {
  // The sale's answer is lost and the first two look-ups answer pending, so the third look-up
  // recovers it and the stored row records 3 retries.
  prepaid_->Control("fault PinDistSale lost\nfault LookUpTransactionByInvocieNo pending 2");
  const RpcAnswer recovered = Process(TopUp("5520000001"));
  ASSERT_FALSE(recovered.Error) << *recovered.Error;
  EXPECT_THAT(Stored("5520000001"), ::testing::ElementsAre(::testing::StartsWith("00/1/3/")));

  // All three look-ups fail with HTTP 500, so the error reaches the workstation and nothing is
  // stored.
  prepaid_->Control("fault PinDistSale lost\nfault LookUpTransactionByInvocieNo http500 3");
  const RpcAnswer failed = Process(TopUp("5520000002"));
  ASSERT_TRUE(failed.Error);
  EXPECT_THAT(*failed.Error, ::testing::HasSubstr("Simulated server error"));
  EXPECT_TRUE(Stored("5520000002").empty());

  // An answer without a ResponseCode element is an error too, again with no row.
  prepaid_->Control("fault PinDistSale noelement");
  const RpcAnswer unreadable = Process(TopUp("5520000003"));
  ASSERT_TRUE(unreadable.Error);
  EXPECT_THAT(*unreadable.Error, ::testing::HasSubstr("the answer has no element ResponseCode"));
  EXPECT_TRUE(Stored("5520000003").empty());
}

TEST_F(PrepaidE2ETest, InvoiceNumberOfAWorkstationWrapsAfterTheLargest) {
  std::vector<std::string> invoices;
  // With the largest number set to 3, CAJA02's fourth top-up goes back to invoice 1.
  for (const char* phone : {"5530000001", "5530000002", "5530000003", "5530000004"}) {
    ASSERT_FALSE(Process(TopUp(phone), "CAJA02").Error);
    // The invoice is the last '/'-separated part of the phone's only stored row.
    invoices.push_back(Stored(phone).at(0).substr(Stored(phone).at(0).rfind('/') + 1));
  }
  EXPECT_EQ(invoices, (std::vector<std::string>{"1", "2", "3", "1"}));
}

TEST_F(PrepaidE2ETest, DepositReportAnswerTextsAndNoClerkPasswordInTheLogs) {
  const auto report = [](const std::string& amount) {
    // The report carries a clerk ID that the simulator must receive but the store must never write
    // to its logs.
    return pair_->Pos("POS_ProcessPrepaidDepositReport", {RidJson(kStore), Packet({{"URL", prepaid_->PrepaidURL()},
                                                                                   {"Version", "1.0"},
                                                                                   {"Terminal_Id", "T-1"},
                                                                                   {"Amount_Id", amount},
                                                                                   {"Clerk_Id", "dep-secret-55"},
                                                                                   {"DocumentNumber", "D-1"},
                                                                                   {"DocumentDate", "2026-01-02"},
                                                                                   {"BankCode", "B1"},
                                                                                   {"ResponseCode", ""},
                                                                                   {"ResponseMessage", ""}})});
  };
  // "1500.00" is accepted with the text from the simulator, "0" comes back as a refused report
  // rather than an error, and a malformed answer is an error.
  const RpcAnswer accepted = report("1500.00");
  ASSERT_FALSE(accepted.Error) << *accepted.Error;
  EXPECT_EQ(test::CellText(PacketColumn(accepted.Result, "ResponseCode")[0]), "00");
  EXPECT_EQ(test::CellText(PacketColumn(accepted.Result, "ResponseMessage")[0]),
            "El reporte de depósito fue envíado exitosamente. No. Identificación: 901");
  const RpcAnswer refused = report("0");
  ASSERT_FALSE(refused.Error) << *refused.Error;
  EXPECT_EQ(test::CellText(PacketColumn(refused.Result, "ResponseMessage")[0]), "Reporte rechazado 05");
  prepaid_->Control("fault SubmitPaymentNotification malformed");
  EXPECT_TRUE(report("10").Error);

  // The secret reached the simulator's last SubmitPaymentNotification call, yet no file under the
  // store's Log folder contains it.
  EXPECT_THAT(prepaid_->Last("SubmitPaymentNotification"), ::testing::HasSubstr("dep-secret-55"));
  EXPECT_THAT(test::FilesContaining(pair_->Store().Home() / "Log", "dep-secret-55"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace zant
