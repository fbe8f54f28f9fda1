// The text reports' tests: the reports' client session with a base folder of the test's own for
// the report files, the fake launcher as the desktop's document opener (quick print of a ".txt"
// file starts it, logged in the test's folder), and small elements that name a file, write a
// text or fail, so that the output is driven without the output-file element.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/process.h"
#include "reporting/text/text_output.h"
#include "reporting/text/text_page.h"
#include "reporting_fixture.h"
#include "runtime/scenario/scenario_entity.h"
#include "support/build_paths.h"
#include "support/fake_launch_log.h"
#include "support/scoped_env.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"

namespace kr::test {

// Names the output file and its encoding, as the output-file element does.
class TNameElement : public TScenarioEntity, public IRepTextPrintable {
 public:
  using TScenarioEntity::TScenarioEntity;
  std::string Name;
  std::uint8_t Encoding = 0;
  void Print(TRTPrintContextCustom& context) override {
    context.SetFileName(Name);
    context.SetEncoding(Encoding);
  }
};

// Writes its text, or raises when told to.
class TTextElement : public TScenarioEntity, public IRepTextPrintable {
 public:
  using TScenarioEntity::TScenarioEntity;
  std::string Text;
  bool Fail = false;
  void Print(TRTPrintContextCustom& context) override {
    if (Fail) RaiseError("Сбой элемента");
    context.WriteText(Text);
  }
};

// An entity tree freed with the test.
struct TEntityDeleter {
  void operator()(TCustomScenarioEntity* entity) const { FreeEntity(entity); }
};
template <class T>
using TEntityPtr = std::unique_ptr<T, TEntityDeleter>;

class TextReportTest : public ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(SystemPath("base"));
    Files.emplace(Path("base"));
    OldOpener = plat::GetDocumentOpener();
    plat::SetDocumentOpener(kFakeLauncher);
    LaunchLog = Path("launches.log");
    LogEnv.emplace("KR_FAKE_LAUNCH_LOG", LaunchLog);
  }
  void TearDown() override {
    LogEnv.reset();
    plat::SetDocumentOpener(OldOpener);
    ReportingClientTest::TearDown();
  }

  // A child entity of the class under the parent, owned by it.
  template <class T>
  T* Add(TCustomScenarioEntity* parent) {
    auto* child = new T(parent);
    child->SetParentEntity(parent);
    return child;
  }
  TNameElement* AddName(TCustomScenarioEntity* parent, const std::string& name,
                        std::uint8_t encoding = 0) {
    TNameElement* element = Add<TNameElement>(parent);
    element->Name = name;
    element->Encoding = encoding;
    return element;
  }
  TTextElement* AddText(TCustomScenarioEntity* parent, const std::string& text) {
    TTextElement* element = Add<TTextElement>(parent);
    element->Text = text;
    return element;
  }
  // A page with its view, of the test's session.
  TEntityPtr<TRepTextPage> NewPage() {
    TEntityPtr<TRepTextPage> page(new TRepTextPage());
    page->SetSession(Session());
    page->BuildView();
    return page;
  }
  static TRepTextLine* LineOf(TRepTextPage* page, int index) {
    return index < page->GetChildCount() ? dynamic_cast<TRepTextLine*>(page->GetChild(index))
                                         : nullptr;
  }
  // An entity of the class dropped into the parent with its view.
  template <class T>
  T* Drop(TCustomScenarioEntity* parent) {
    auto* child = new T(parent);
    child->SetParentEntity(parent);
    child->BuildView();
    return child;
  }
  // A label dropped into the parent, with a text of its own unless empty.
  TRepTextLabel* AddLabel(TCustomScenarioEntity* parent, const std::string& text = {}) {
    TRepTextLabel* label = Drop<TRepTextLabel>(parent);
    if (!text.empty()) label->SetText(text);
    return label;
  }
  TRepTextLine* AddLine(TCustomScenarioEntity* parent, int index) {
    TRepTextLine* line = Drop<TRepTextLine>(parent);
    line->SetIndex(index);
    return line;
  }

  // The file under the base folder, as bytes.
  std::string Base(const std::string& name) const { return Get("base/" + name); }
  bool InBase(const std::string& name) const { return OnDisk("base/" + name); }
  std::string BasePath(const std::string& name) const { return Path("base/" + name); }
  // The text of the notice shown last; empty when none.
  static std::string LastNotice() {
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    return notice ? notice->TextPanel()->Text().Text() : std::string();
  }
  std::vector<TFakeLaunch> Launches(std::size_t count) const {
    return WaitForFakeLaunches(LaunchLog, count);
  }

  std::optional<TTextReportFiles> Files;
  std::string OldOpener;
  std::string LaunchLog;
  std::optional<TScopedEnv> LogEnv;
};

}  // namespace kr::test
