// Client data-source tests: a client group on a local client core transport, and a recording
// fake of the server half: "SrvDSGroup" and one "TSrvDataSource<n>" handler per created data
// source on the same transport, which record every request ("G<n> ..." for the group, "<id>:<n>
// ..." for a data source) and answer group request 102 with scripted selections. Posts from the
// server and the loopback run from the headless application's message loop (manual clock).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/datasources_module.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "runtime/client/app_signals.h"
#include "runtime/transport/client_transport.h"
#include "support/engine_fixture.h"

namespace kr::test {

class TClDsRouter : public TObject {
 public:
  TClientCoreTransport* Core = nullptr;
  TLoobBackTransport* Loopback = nullptr;
  void Route(TObject*, std::intptr_t parameter) {
    auto& message = *reinterpret_cast<TAppMessage*>(parameter);
    if (Core) Core->HandleAppMessage(message.Message, message.Handled);
    if (!message.Handled && Loopback) Loopback->HandleMessage(message.Message, message.Handled);
  }
};

// What the fake server half answers for a data source's selection.
struct TFakeSelection {
  TDSModifyType Modify = dmtNone;
  int Rows = 1;
  std::uint32_t Serial = 0;
};

class ClDsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installed = std::make_unique<plat::TScopedEngineServices>(ComposeEngineUpTo(DataSourcesModule()));
    plat::UseTestFont(true);  // the notice window of command 14 draws text
    auto clock = std::make_unique<plat::TManualClock>(1000);
    Clock = clock.get();
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{100, 100}),
                                   std::move(clock));
    InstallAppSignals();
    Router.Core = &Core;
    Router.Loopback = &Loopback;
    AppSignals().MessageSignal().Connect(SignalHandler<&TClDsRouter::Route>(&Router));
    plat::Application().OnException = [this](const std::exception& error) {
      Errors.emplace_back(error.what());
    };
    Core.Local = true;
    Core.SetAnswerErrors(true);
    Core.SetOpen(true);
    Loopback.SetOpen(true);
    Core.RegisterHandler(kSrvDSGroupName, [this](void*, int command, TObjMaker& request,
                                                 TObjMaker* answer) { OnGroup(command, request, answer); });
    Group.SetTransport(&Core);
  }
  void TearDown() override {
    Sources.clear();
    AppSignals().MessageSignal().DisconnectObject(&Router);
    plat::Application().Finalize();
    plat::UseTestFont(false);
    Installed.reset();
  }

  TClDataSource* NewSource() {
    TClDataSource* source = Group.CreateSource();
    Sources.emplace_back(source);
    source->SetLoopback(&Loopback);
    return source;
  }
  // Runs the posts that wait in the message loop.
  void Pump() { plat::Application().ProcessMessages(); }
  // The log from the given entry on, then cleared.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> taken = std::move(Log);
    Log.clear();
    return taken;
  }
  // A selection stream for the fake answer.
  static void WriteFake(plat::TStream& stream, const TFakeSelection& fake) {
    TDSSelection selection;
    selection.Serial = fake.Serial;
    selection.ModifyType = fake.Modify;
    selection.SetRowCount(fake.Rows);
    for (int i = 0; i < fake.Rows; ++i) {
      selection.GetRow(i)->Object().Addr = TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(100 + i));
    }
    WriteSelection(stream, selection);
  }
  static PCell FakeSelectionCell(const TFakeSelection& fake) {
    TCellWriteStream stream;
    WriteFake(stream, fake);
    return stream.TakeCell();
  }

  std::unique_ptr<plat::TScopedEngineServices> Installed;
  plat::TManualClock* Clock = nullptr;
  TClientCoreTransport Core;
  TLoobBackTransport Loopback;
  TClDsRouter Router;
  TDSClGroup Group;
  std::vector<std::unique_ptr<TClDataSource>> Sources;
  std::vector<std::string> Log;
  std::vector<std::string> Errors;
  // Per id: what request 102 answers.
  std::map<int, TFakeSelection> Fakes;
  // Per "id:command": an error the fake server half raises.
  std::map<std::string, std::string> Fail;
  // Request 17's answer: an attribute address, or none.
  std::unique_ptr<TOMAttrAddr> Required;
  bool BreakGroupAnswer = false;
  // Request 22: the attribute address asked for last, and the value answered (none when nil).
  std::unique_ptr<TOMAttrAddr> AskedAttr;
  TCellHolder AttrValueAnswer;

 private:
  static std::string Args(const TObjMaker& request) {
    std::string text;
    for (int n = 1; n <= request.ChildCount(0); ++n) {
      PConstCell cell = request.CellAt(n);
      text += " ";
      if (!cell) {
        text += "-";
      } else if (CellKind(cell) == kCellInt) {
        text += std::to_string(request.ReadInteger(n));
      } else if (CellKind(cell) == kCellBool) {
        text += request.ReadBoolean(n) ? "T" : "F";
      } else if (CellKind(cell) == kCellStr) {
        text += request.ReadString(n);
      } else {
        text += "c";
      }
    }
    return text;
  }

  void OnGroup(int command, TObjMaker& request, TObjMaker* answer) {
    if (command == dsc::GroupRefresh) {
      PConstCell idsCell = request.CellAt(1);
      TObjMaker ids(TObjMaker::CreateOn, const_cast<PCell>(idsCell), false);
      std::string text = "G102";
      TCellWriteStream stream;
      StreamWriteInt(stream, 9);
      for (int n = 1; n <= ids.ChildCount(0); ++n) {
        const int id = ids.ReadInteger(n);
        text += " " + std::to_string(id);
        StreamWriteInt(stream, id);
        WriteFake(stream, Fakes[id]);
      }
      text += request.ReadBoolean(2) ? " T" : " F";
      text += request.ReadBoolean(3) ? "T" : "F";
      Log.push_back(text);
      if (BreakGroupAnswer) StreamWriteInt(stream, 1);  // an id without its selection
      answer->SetCellAt(1, stream.TakeCell());
      return;
    }
    Log.push_back("G" + std::to_string(command) + Args(request));
    if (command == dsc::GroupCreate) {
      const int id = request.ReadInteger(1);
      const std::string name = "TSrvDataSource" + std::to_string(id);
      if (Core.FindHandler(name)) Core.UnregisterHandler(name);
      Core.RegisterHandler(name, [this, id](void*, int number, TObjMaker& req, TObjMaker* ans) {
        OnSource(id, number, req, ans);
      });
    }
  }

  void OnSource(int id, int command, TObjMaker& request, TObjMaker* answer) {
    const std::string key = std::to_string(id) + ":" + std::to_string(command);
    Log.push_back(key + Args(request));
    if (auto failure = Fail.find(key); failure != Fail.end()) RaiseError(failure->second);
    if (!answer) return;
    switch (command) {
      case dsc::RequiredAttr:
        if (Required) answer->SetCellAt(1, ValueToCell(Required.get()));
        break;
      case dsc::Locate:
      case dsc::HasRows:
      case dsc::QueryPending:
        answer->WriteBoolean(1, true);
        break;
      case dsc::GetAttrValue: {
        std::unique_ptr<TCustomValue> asked = CellToValue(request.CellAt(1));
        AskedAttr.reset();
        if (auto* address = dynamic_cast<TOMAttrAddr*>(asked.get())) {
          asked.release();
          AskedAttr.reset(address);
        }
        if (AttrValueAnswer) answer->SetCellAt(1, CopyCell(AttrValueAnswer.get()));
        break;
      }
      case dsc::Evaluate:
        answer->SetCellAt(1, CopyCell(request.CellAt(2)));  // echoes the parameter
        break;
      default:
        break;
    }
  }
};

}  // namespace kr::test
