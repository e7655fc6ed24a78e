// End-to-end fixture for the file transfer runs: the runs talk to hostsim's
// transfer function, which keeps the demo library in a private SQLite
// database; PC files live on the private C: drive.
#pragma once

#include <string>
#include <vector>

#include "fthost.h"
#include "ftengine.h"
#include "ftfixture.h"
#include "ftrun.h"
#include "statements.h"

namespace fttest {

class TransferTest : public FtFileTest {
 protected:
  void SetUp() override {
    FtFileTest::SetUp();
    HsFtConfig cfg;
    cfg.db_path = win->dir.path + "/host.db";
    std::string error;
    ASSERT_TRUE(hsft_open(cfg, &error)) << error;
    ASSERT_TRUE(hsft_create_demo());
    ft::set_transfer_library({EHNTF_STF, RTRAPPC_ISROUTERLOADED, RTRAPPC_QUERYSYSTEMS});
    ft::reset_engine();
    ft::engine().systemName = "NB400SIM";
    ft::engine().pump = [] {};
    ft::reset_run_state();
    ft::reset_run_ports();
    ft::InitClauseTexts();
    ft::TransferProfile& p = ft::program().profile;
    p.AS4SYSNAME = "NB400SIM";
    ft::program().PcFileNameEdited = true;
    ft::run_state().NOTIFYDONE = false;
    ft::engine().BatchOption = true;
  }
  void TearDown() override {
    hsft_close();
    ft::reset_transfer_library();
    ft::reset_engine();
    ft::reset_run_state();
    FtFileTest::TearDown();
  }
  ft::MainDialogTexts Dialog() const {
    const ft::TransferProfile& p = ft::program().profile;
    return {p.AS4FILENAME, p.PCFILENAME};
  }
  // Receives `hostFile` into C:\<pcName> as `type`.
  int Receive(const std::string& hostFile, const std::string& pcName, int type) {
    ft::program().SendDirection = false;
    ft::program().ReceiveDirection = true;
    ft::TransferProfile& p = ft::program().profile;
    p.AS4FILENAME = hostFile;
    p.PCFILENAME = Path(pcName);
    p.PCFILETYPE = static_cast<int16_t>(type);
    return ft::RunReceiveTransfer(Dialog());
  }
  // Sends C:\<pcName> (type, described by its FDF unless a source file)
  // into a new member `mbr` of the existing `file`.
  int Send(const std::string& pcName, int type, const std::string& target, int as4obj = 0) {
    ft::program().SendDirection = true;
    ft::program().ReceiveDirection = false;
    ft::TransferProfile& p = ft::program().profile;
    p.AS4FILENAME = target;
    p.PCFILENAME = Path(pcName);
    p.PCFILETYPE = static_cast<int16_t>(type);
    p.AS4OBJ = static_cast<int16_t>(as4obj);
    return ft::RunSendTransfer(Dialog());
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto& b : rec().boxes) t.push_back(b.text);
    return t;
  }
};

}  // namespace fttest
