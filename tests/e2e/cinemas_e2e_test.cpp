// The cinema data exchange over the wire: the store service as a process on a MariaDB store
// database, the "ticketing system" played by this test through its own connection to its
// own database on the same MariaDB server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/crypto_services.h"
#include "common/deployment_key.h"
#include "common/format_sql.h"
#include "e2e/store_and_central.h"
#include "e2e/store_backend.h"
#include "support/free_port.h"
#include "support/mysql_test_database.h"

namespace zant {
namespace {

using test::RidJson;
using test::RpcAnswer;

constexpr int kStore = 1;
constexpr const char* kWorkstation = "TAQUILLA1";

//! A loopback port that accepts connections and never says a word: a server that hangs.
class SilentListener {
 public:
  SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

class CinemasE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::MySqlTestServer()) return;
    backend_ = std::make_unique<test::StoreBackend>(test::StoreDriver::MariaDB);
    ticketingDatabase_ = std::make_unique<test::MySqlTestDatabase>();
    test::StoreAndCentralOptions options;
    options.Demo = false;
    options.StoreSection = backend_->StoreSection();
    pair_ = std::make_unique<test::StoreAndCentral>(options);
    pair_->StartStore(true);
    store_ = backend_->Connect(pair_->Store());
    ticketing_ = CreateDataBaseConnection(ticketingDatabase_->Settings("ticketing-system"));
    ticketing_->Execute(
        "CREATE TABLE control (estacion VARCHAR(30) NOT NULL PRIMARY KEY, estado INT, transaccion TEXT, "
        "actualizado TIMESTAMP NULL)");
  }
  static void TearDownTestSuite() {
    ticketing_.reset();
    store_.reset();
    pair_.reset();
    ticketingDatabase_.reset();
    backend_.reset();
  }
  void SetUp() override {
    if (!pair_) GTEST_SKIP() << test::kNoMySqlServer;
    ticketing_->Execute("DELETE FROM control");
  }

  //! Points the store's options 1201-1205 at the ticketing database, on `port`; the
  //! password enciphered with the service's deployment key.
  static void PointCinemaOptionsAt(int port) {
    const ConnectionSettings server = ticketingDatabase_->Settings("");
    const TCryptoServices cipher(LoadOrCreateDeploymentKey(pair_->Store().Home()).key);
    store_->Execute("DELETE FROM ConfigurationStoreOption WHERE ConfigurationOptionDefinitionID BETWEEN 1201 AND 1205");
    const std::pair<int, std::string> options[] = {{1201, server.Server},
                                                   {1202, std::to_string(port)},
                                                   {1203, server.UserName},
                                                   {1204, cipher.Encrypt(server.Password)},
                                                   {1205, server.Database}};
    for (const auto& [id, value] : options)
      store_->Execute(
          FormatSQL("INSERT INTO ConfigurationStoreOption (UUID, StoreID, ConfigurationOptionDefinitionID, Val) "
                    "VALUES ({0:s}, {1}, {2}, {3:s})",
                    {Variant("CIN-" + std::to_string(id)), Variant(kStore), Variant(id), Variant(value)}));
  }

  static RpcAnswer Read() { return pair_->Pos("Cinemas_ReadData", {RidJson(kStore, kWorkstation)}); }
  static RpcAnswer Write(const std::string& json) {
    return pair_->Pos("Cinemas_WriteData", {RidJson(kStore, kWorkstation), json});
  }

  static inline std::unique_ptr<test::StoreBackend> backend_;
  static inline std::unique_ptr<test::MySqlTestDatabase> ticketingDatabase_;
  static inline std::unique_ptr<test::StoreAndCentral> pair_;
  static inline std::unique_ptr<TDataBaseConnection> store_;
  static inline std::unique_ptr<TDataBaseConnection> ticketing_;
};

TEST_F(CinemasE2ETest, WorkstationWritesTicketingSystemAnswersWorkstationReads) {
  PointCinemaOptionsAt(ticketingDatabase_->Settings("").Port);
  ticketing_->Execute("INSERT INTO control (estacion, estado, transaccion) VALUES ('TAQUILLA1', 0, NULL)");

  const RpcAnswer written = Write(R"({"estado":1,"transaccion":{"pelicula":"Roma","boletos":2}})");
  ASSERT_FALSE(written.Error) << *written.Error;
  DataSet row = ticketing_->SelectDataSet("SELECT estado, transaccion FROM control WHERE estacion='TAQUILLA1'");
  row.First();
  EXPECT_EQ(row.Value("estado").AsString(), "1");
  EXPECT_EQ(row.Value("transaccion").AsString(), R"({"pelicula":"Roma","boletos":2})");

  // The ticketing system takes the transaction and answers in the same row.
  ticketing_->Execute(
      "UPDATE control SET estado=2, transaccion='{\"folio\":\"B-77\",\"asientos\":[\"F4\",\"F5\"]}' "
      "WHERE estacion='TAQUILLA1'");
  const RpcAnswer answer = Read();
  ASSERT_FALSE(answer.Error) << *answer.Error;
  ASSERT_TRUE(answer.Result.is_string()) << boost::json::serialize(answer.Result);
  EXPECT_EQ(answer.Result.as_string(),
            R"({"estado":"2","transaccion":"{\"folio\":\"B-77\",\"asientos\":[\"F4\",\"F5\"]}"})");
}

TEST_F(CinemasE2ETest, UnreachableTicketingDatabaseFailsTheCallWithinTheConnectTimeOut) {
  ticketing_->Execute("INSERT INTO control (estacion, estado, transaccion) VALUES ('TAQUILLA1', 0, NULL)");
  // Nothing listens (the database stopped): refused at once.
  PointCinemaOptionsAt(test::FreeLoopbackPort());
  const RpcAnswer refused = Read();
  ASSERT_TRUE(refused.Error);
  EXPECT_THAT(*refused.Error, ::testing::HasSubstr("Can't connect"));

  // A server that accepts and never greets: the call ends at the connect time-out, not at
  // the default one of the store's own connections (30 s).
  const SilentListener silent;
  PointCinemaOptionsAt(silent.Port());
  const auto start = std::chrono::steady_clock::now();
  const RpcAnswer hung = Write(R"({"estado":1})");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(hung.Error);
  EXPECT_THAT(*hung.Error, ::testing::HasSubstr("handshake"));
  EXPECT_LT(waited, std::chrono::seconds(20));

  // The service stays usable for the workstation afterwards.
  PointCinemaOptionsAt(ticketingDatabase_->Settings("").Port);
  const RpcAnswer again = Read();
  ASSERT_FALSE(again.Error) << *again.Error;
  EXPECT_EQ(again.Result.as_string(), R"({"estado":"0"})");
}

}  // namespace
}  // namespace zant
