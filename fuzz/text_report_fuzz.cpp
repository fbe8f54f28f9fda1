// Arbitrary bytes as the build of a text page: a program of steps that opens lines, XML and
// logical containers and lists (each a level the next elements go into) and closes them, and
// places labels, output-file elements (their names and code pages), output fields (values and
// templates), special symbols, image fields (file names, picture boxes and picture bytes) with
// every setting of the XML containers (tag texts, indents, the four switches). Lists repeat
// their content over rows the input scripts (a list of the real kind would wait for a server's
// rows, which this run has no server to send). The page is printed as a generation does it into
// the run's base folder; names from the input are made relative (so the output rules keep them
// under the base folder). A question the output asks is cancelled, ending the page silently.
// The answer is a page printed or a clean error; no file is written beside the base folder, and
// no input hangs or crashes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/test_data_part.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "foundation/files/engine_paths.h"
#include "fuzz_support.h"
#include "platform/engine_services.h"
#include "platform/folder.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "reporting/reporting_module.h"
#include "reporting/text/text_containers.h"
#include "reporting/text/text_fields.h"
#include "reporting/text/text_list.h"
#include "reporting/text/text_output.h"
#include "reporting/text/text_page.h"
#include "runtime/runtime_start.h"
#include "runtime/session/client_session.h"
#include "storage/base/atom_value_base.h"
#include "support/engine_fixture.h"
#include "support/modal_forms.h"

using namespace kr;

namespace {

constexpr int kMaxEntities = 96;
constexpr std::size_t kMaxDepth = 8;
constexpr std::size_t kMaxText = 48;

// A list whose rows the input scripts: its content printed once per row.
class TScriptedList : public TRepTextListCustom {
 public:
  using TRepTextListCustom::TRepTextListCustom;
  int Rows = 0;
  void Print(TRTPrintContextCustom& context) override {
    for (int i = 0; i < Rows; ++i) PrintTextChildren(*this, context);
  }
};

struct TTextFuzzSetting {
  TTextFuzzSetting() : Services(test::ComposeEngineUpTo(ReportingModule())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    test::RegisterTestDataParts();
    // Every question a page asks (a drive that is not ready) is cancelled.
    plat::Application().OnIdle = [] { test::EndModalForms(2); };
  }
  plat::TScopedEngineServices Services;
};

std::string Folder() { return fuzz::ProcessPath("text_report_fuzz"); }
std::string BaseFolderOfRun() { return JoinPath(Folder(), "base"); }

bool Setup() {
  if (!plat::ForceDirectories(BaseFolderOfRun()) || ::chdir(Folder().c_str()) != 0) return false;
  static TTextFuzzSetting* setting = new TTextFuzzSetting;  // lives for the process
  return setting != nullptr;
}

bool Ready() {
  static const bool ready = Setup();
  return ready;
}

class TReader {
 public:
  TReader(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
  bool AtEnd() const { return FAt >= FSize; }
  std::uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
  std::string Text() {
    const std::size_t length = std::min<std::size_t>(Byte() % (kMaxText + 1), FSize - std::min(FAt, FSize));
    std::string text(reinterpret_cast<const char*>(FData + FAt), length);
    FAt += length;
    return text;
  }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

// A name from the input made relative: no leading separators or drive letters.
std::string Relative(std::string name) {
  for (;;) {
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
      name.erase(0, 1);
    } else if (name.size() >= 2 && name[1] == ':') {
      name.erase(0, 2);
    } else {
      return name;
    }
  }
}

template <class T>
T* Place(TCustomScenarioEntity* parent, TClientSession& session) {
  auto* entity = new T(parent);
  entity->SetParentEntity(parent);
  entity->SetSession(&session);
  return entity;
}

std::unique_ptr<test::TTestDataPart> Part(TClass holder, const std::string& value) {
  auto part = std::make_unique<test::TTestDataPart>();
  part->HolderClass = holder;
  part->InitialText = value;
  return part;
}

TClass ValueClass(std::uint8_t kind) {
  switch (kind % 4) {
    case 0:
      return &TAtomString::ClassInfo();
    case 1:
      return &TAtomLogic::ClassInfo();
    case 2:
      return &TAtomFloat::ClassInfo();
    default:
      return &TAtomDate::ClassInfo();
  }
}

// Builds the page's content from the input.
void Build(TReader& in, TRepTextPage& page, TClientSession& session) {
  std::vector<TCustomScenarioEntity*> levels{
      page.GetChildCount() > 0 ? page.GetChild(0) : static_cast<TCustomScenarioEntity*>(&page)};
  int made = 0;
  while (!in.AtEnd() && made < kMaxEntities) {
    TCustomScenarioEntity* at = levels.back();
    const std::uint8_t op = in.Byte();
    ++made;
    switch (op % 11) {
      case 0: {
        auto* line = Place<TRepTextLine>(at, session);
        line->BuildView();
        line->SetLineFeed((op & 0x80) == 0);
        if (levels.size() < kMaxDepth) levels.push_back(line);
        break;
      }
      case 1:
        if (levels.size() > 1) levels.pop_back();
        break;
      case 2: {
        auto* label = Place<TRepTextLabel>(at, session);
        label->BuildView();
        label->SetText(in.Text());
        break;
      }
      case 3: {
        auto* file = Place<TRepTextFileField>(at, session);
        file->SetDataPart(Part(&TAtomString::ClassInfo(), Relative(in.Text())));
        file->SetEncoding(in.Byte() % 5);
        file->BuildView();
        break;
      }
      case 4: {
        auto* field = Place<TRepTextField>(at, session);
        const std::uint8_t kind = in.Byte();
        field->SetDataPart(Part(ValueClass(kind), in.Text()));
        field->SetTemplate(in.Text());
        field->BuildView();
        break;
      }
      case 5: {
        auto* symbol = Place<TRepTextSpecSymbol>(at, session);
        symbol->BuildView();
        symbol->SetSymbol((op & 0x80) ? in.Text() : std::string((op & 0x40) ? "\r\n" : "\t"));
        break;
      }
      case 6: {
        auto* image = Place<TRepTextImageField>(at, session);
        image->SetFileName(Relative(in.Text()));
        image->SetWidth(10 + in.Byte() * 2);
        image->SetHeight(10 + in.Byte() * 2);
        auto part = Part(&TAtomExternal::ClassInfo(), {});
        test::TTestDataPart* raw = part.get();
        image->SetDataPart(std::move(part));
        const std::string bytes = in.Text();
        if (auto* external = dynamic_cast<TAtomExternal*>(raw->GetAtomValue())) {
          external->SetBuffer(bytes.data(), bytes.size());
        }
        image->BuildView();
        break;
      }
      case 7: {
        auto* xml = Place<TRepTextXMLContainer>(at, session);
        const std::uint8_t switches = in.Byte();
        xml->SetDataPart(Part(&TAtomString::ClassInfo(), in.Text()));
        xml->SetIdent(in.Text());
        xml->SetFirstTagEnabled(switches & 1);
        xml->SetLastTagEnabled(switches & 2);
        xml->SetMultiline(switches & 4);
        xml->SetSkipEmpty(switches & 8);
        xml->BuildView();
        if (switches & 16) xml->SetTagText(in.Text());
        if (levels.size() < kMaxDepth) levels.push_back(xml);
        break;
      }
      case 8: {
        auto* logical = Place<TRepTextBoolContainer>(at, session);
        const std::uint8_t kind = in.Byte();
        if (kind & 0x80) logical->SetDataPart(Part(ValueClass(kind), in.Text()));
        logical->BuildView();
        if (levels.size() < kMaxDepth) levels.push_back(logical);
        break;
      }
      case 9: {
        auto* list = Place<TScriptedList>(at, session);
        list->Rows = in.Byte() % 4;
        if (levels.size() < kMaxDepth) levels.push_back(list);
        break;
      }
      default:
        if (auto* line = dynamic_cast<TRepTextLine*>(at)) line->SetLineFeed(!line->LineFeed());
        break;
    }
  }
}

// Nothing but the base folder beside it in the run's folder.
bool OnlyBaseFolder() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(Folder(), ec)) {
    if (entry.path().filename() != "base") return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!Ready()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!Ready()) std::abort();
  if (size > 4096) return 0;
  plat::DeleteTree(BaseFolderOfRun());
  plat::ForceDirectories(BaseFolderOfRun());
  TUserLoginInfo user;
  user.UserName = "fuzz";
  user.LoginKind = lkDesigner;
  TClientSession session(user);
  auto* page = new TRepTextPage();
  try {
    page->SetSession(&session);
    page->BuildView();
    TReader in(data, size);
    Build(in, *page, session);
    TTextReportFiles files(BaseFolderOfRun());
    TRTPrintContext context(&files);
    PrintTextChildren(*page, context);
  } catch (const std::exception&) {
  }
  FreeEntity(page);
  if (!OnlyBaseFolder()) std::abort();
  return 0;
}
