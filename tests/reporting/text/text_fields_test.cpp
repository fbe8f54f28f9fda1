// The text-report fields and the special symbol: output names by the output rules (folders made,
// ".txt" added, names that leave the base folder or name a link or a folder refused naming the
// field), a file per distinct name, the code page, the stored "Encoding", the retry box of a drive
// that is not ready, picture scaling and removal, the symbol's display, the output field's
// templates, and the panels driven by synthetic input.
#include "reporting/text/text_fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_values.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/text/string_tools.h"
#include "platform/gui/hooks.h"
#include "components/parts/calc_part.h"
#include "reporting/text/text_containers.h"
#include "reporting/text/text_field_panels.h"
#include "runtime/scenario/entity_tree_record.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/component_saver.h"
#include "test_data_part.h"
#include "text_report_fixture.h"
#include "ui/controls/button.h"
#include "ui/controls/form.h"
#include "ui/dialogs/template_field.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/kr_bitmap.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace text_fields_test {

using test::TEntityPtr;
using test::TTestDataPart;
using test::Utf8;

// A part with a display name of its own.
class TNamedTextPart : public TTestDataPart {
 public:
  // The class information declared here is what SetUp registers, and it lets a stored page create
  // this part again when it is loaded.
  KR_CLASS(TNamedTextPart, TTestDataPart)
  explicit TNamedTextPart(plat::TComponent* owner = nullptr) : TTestDataPart(owner) {}
  // Controls of fields show this name, and printing errors use it to say which field failed.
  std::string Name = "Имя";
  std::string GetDisplayName() override { return Name; }
};

// The width and height a bitmap file's header gives.
plat::TSize BmpSize(const std::string& bytes) {
  // The width is the four bytes at offset 18 and the height the four at 22, so 26 bytes are
  // needed. Shorter data gives -1 by -1, which matches no expected size, and a missing picture
  // fails the comparison instead of being read past its end.
  if (bytes.size() < 26) return {-1, -1};
  const auto at = [&](std::size_t offset) {
    std::int32_t value = 0;
    // The bytes are stored lowest first, so the loop starts from the highest. The cast to an
    // unsigned byte keeps values from 128 up from spreading their sign over the rest.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
  };
  // A bitmap stored from the top row down has a negative height, so its absolute value is taken.
  return {at(18), std::abs(at(22))};
}

class TextFieldsTest : public test::TextReportTest {
 protected:
  void SetUp() override {
    TextReportTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    // The class list outlives a single test, so the class is registered only if an earlier test
    // has not done it.
    if (!DataPartClassList().Contains(&TNamedTextPart::ClassInfo())) {
      DataPartClassList().RegisterClass(&TNamedTextPart::ClassInfo());
    }
    Page = NewPage();
  }
  void TearDown() override {
    // The page goes first, then a host that a test left open. After ClickOk the host pointer is
    // already empty and its reset does nothing.
    Page.reset();
    Host.reset();
    TextReportTest::TearDown();
  }
  // A field of the class dropped into the parent, with a part holding the value.
  template <class T>
  T* AddField(TCustomScenarioEntity* parent, const std::string& value,
              TClass holder = &TAtomString::ClassInfo(), TNamedTextPart** made = nullptr) {
    auto* field = new T(parent);
    field->SetParentEntity(parent);
    auto part = std::make_unique<TNamedTextPart>();
    part->HolderClass = holder;
    part->InitialText = value;
    // The address is taken before the part is moved into the field. It stays usable as long as the
    // field keeps that part, and lets a test change the value between two prints.
    if (made) *made = part.get();
    field->SetDataPart(std::move(part));
    field->BuildView();
    return field;
  }
  TRepTextLine* Line(int index) { return LineOf(Page.get(), index); }
  // Pending work is finished before printing. An error from the page passes through, so tests can
  // also expect one from this call.
  void PrintPage() {
    Run();
    PrintTextReportPage(*Page, &*Files);
  }
  // The panel in a host dialog on the main window, shown and loaded.
  template <class P>
  P* ShowPanel(TObject* entity) {
    // The assignment frees a host still held from an earlier call. One that closed itself must
    // have been released before, or it would be freed twice.
    Host = std::make_unique<TKRPropHostDialog>();
    Host->SetParent(App->GetMainPanel());
    auto* panel = new P(Host.get());
    panel->SetEntity(entity);
    Host->SetPanel(panel);
    Host->SetBounds(0, 0, 600, 600);
    Host->Show();
    Run();
    panel->LoadValues();
    Run();
    return panel;
  }
  void ClickAt(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    // The clock moves on a second so that the next click does not join this one as a double click.
    Clock->Advance(1000);
    Run();
  }
  // OK closes the host, which frees itself.
  void ClickOk() {
    // The pointer is released after the click without freeing anything, since the host is already
    // gone by then. Panels shown in it must not be used afterwards; tests read the entity instead.
    ClickAt(Centre(Host->ButtonOk));
    (void)Host.release();
  }
  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }

  TEntityPtr<TRepTextPage> Page;
  std::unique_ptr<TKRPropHostDialog> Host;
};

TEST_F(TextFieldsTest, TheOutputFileIsNamedByTheValueAndWritesInItsCodePage) {
  struct TCase {
    const char* Value;
    std::uint8_t Encoding;
    const char* File;
  };
  const TCase cases[] = {
      {"out/rep", 0, "out/rep.txt"},    // a folder made, ".txt" added
      {"a.csv", 0, "a.csv"},            // its own extension kept
      {"dos\\deep\\b", 1, "dos/deep/b.txt"},  // "\" reads as a separator; code page 866
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    // A new page for each case keeps the field of the previous case from choosing the file first.
    Page = NewPage();
    auto* field = AddField<TRepTextFileField>(Line(0), c.Value);
    field->SetEncoding(c.Encoding);
    AddLabel(Line(0), "Жук");
    PrintPage();
    // The second line break comes from the page's empty trailing line, which goes into the same
    // file. For encoding 1 the expected bytes are converted in the same way as the output.
    const std::string text = c.Encoding == 1 ? StrToOem("Жук\r\n\r\n") : "Жук\r\n\r\n";
    EXPECT_EQ(text, Base(c.File));
  }
  // The control shows the data's name and the kind.
  auto* field = AddField<TRepTextFileField>(Line(0), "x");
  EXPECT_TEXT_EQ("Имя", field->Control()->Text());
  EXPECT_TEXT_EQ("filesave", field->Control()->ImageContainer()->ImageAddr());
}

TEST_F(TextFieldsTest, NamesThatLeaveTheBaseFolderOrNameALinkOrAFolderStopThePage) {
  std::filesystem::create_directories(SystemPath("base/dir.txt"));
  std::filesystem::create_directories(SystemPath("outside"));
  // The link points to a file that does not exist. Writing through it would create that file
  // outside the base folder, which the check after the loop would notice.
  std::filesystem::create_symlink(SystemPath("outside/x.txt"), SystemPath("base/link.txt"));
  struct TCase {
    const char* Value;
    const char* Shown;  // the name as the error gives it
    const char* Reason;
  };
  // The extension is added before the name is checked, so "link" and "dir" meet the link and the
  // folder whose names end in ".txt". The error shows the completed name, with backslashes as
  // separators.
  const TCase cases[] = {
      {"../escape", "\"..\\escape.txt\"", "имя выходит за базовую папку"},
      {"link", "\"link.txt\"", "файл является ссылкой"},
      {"dir", "\"dir.txt\"", "это не обычный файл"},
  };
  int written = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    Page = NewPage();
    Files.emplace(Path("base"));
    // The first line has a good name, so something is written before the second line stops the
    // page.
    AddField<TRepTextFileField>(Line(0), "first");
    AddLabel(Line(0), "1");
    // The trailing line has to exist before a field can be dropped into it, hence the Run between
    // the two lines.
    Run();
    AddField<TRepTextFileField>(Line(1), c.Value);
    AddLabel(Line(1), "2");
    Run();
    try {
      PrintTextReportPage(*Page, &*Files);
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& error) {
      const std::string message = error.Message;
      // The message has to carry three things: the field's display name, the name as completed,
      // and the reason for refusing it.
      EXPECT_NE(std::string::npos, message.find("Поле \"Имя\"")) << Utf8(message);
      EXPECT_NE(std::string::npos, message.find(c.Shown)) << Utf8(message);
      EXPECT_NE(std::string::npos, message.find(c.Reason)) << Utf8(message);
    }
    // What was written before stays; nothing leaves the base folder.
    EXPECT_EQ("1\r\n", Base("first.txt"));
    ++written;
  }
  EXPECT_FALSE(OnDisk("escape.txt"));
  EXPECT_FALSE(OnDisk("outside/x.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(SystemPath("base/dir.txt")));
  // None of the failed pages went to quick print.
  EXPECT_EQ(0u, Launches(0).size());
}

TEST_F(TextFieldsTest, EveryDistinctNameGetsItsFileAndTheSameNameContinuesIt) {
  const char* names[] = {"a", "a", "b", "a"};
  for (int i = 0; i < 4; ++i) {
    // The new page already has its first line; the others are added behind it.
    TRepTextLine* line = i == 0 ? Line(0) : AddLine(Page.get(), i);
    AddField<TRepTextFileField>(line, names[i]);
    AddLabel(line, std::to_string(i + 1));
  }
  PrintPage();
  EXPECT_EQ("1\r\n2\r\n4\r\n\r\n", Base("a.txt"));
  EXPECT_EQ("3\r\n", Base("b.txt"));
}

TEST_F(TextFieldsTest, TheEncodingIsStoredOnlyWhenNotWindows) {
  for (std::uint8_t encoding : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(encoding);
    auto* field = AddField<TRepTextFileField>(Line(0), "x");
    field->SetEncoding(encoding);
    TObjMaker maker(TObjMaker::CreateNew);
    field->SaveToMaker(maker);
    EXPECT_EQ(encoding != 0, FindKeyedValue(maker, "Encoding") != nullptr);
    TEntityPtr<TRepTextFileField> loaded(new TRepTextFileField());
    // The odd value is set first to show that loading without a stored key puts the encoding back
    // to 0 and does not leave the old one.
    loaded->SetEncoding(7);
    loaded->LoadFromMaker(maker);
    EXPECT_EQ(encoding, loaded->Encoding());
  }
}

TEST_F(TextFieldsTest, ADriveThatIsNotReadyIsAskedAgainUntilCancelEndsSilently) {
  struct TCase {
    const char* Name;
    bool Ready;
  };
  // What counts is the first folder under the drive: where it exists the drive is ready, and where
  // it is missing the drive is not. A name without a drive is not held up.
  const TCase cases[] = {
      {"plain\\a.txt", true},
      {"q:\\a.txt", true},  // right under the drive: the root
      {"q:\\tmp\\a.txt", true},
      {"q:\\kr_no_such_top_folder\\a.txt", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Ready, IsDriveReady(c.Name)) << c.Name;

  AddField<TRepTextFileField>(Line(0), "q:\\kr_no_such_top_folder\\a");
  std::vector<std::string> texts;
  // The box is modal and opens in the middle of printing, so the answers are queued beforehand as
  // steps that run while it waits. The steps keep a reference to the texts, which therefore have
  // to live until the printing ends.
  const auto answer = [this, &texts](bool yes) {
    Script.Steps.push_back([this, yes, &texts] {
      TKRMessageBox* box = test::ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      texts.push_back(box->GetCaption()->Text() + "|" + box->TextPanel->Text().Text());
      TKRButton* button = yes ? box->ButtonYes : box->ButtonCancel;
      Backend->Click(Centre(button));
      Clock->Advance(1000);
    });
  };
  answer(true);
  answer(false);
  Run();
  // Yes makes the check run again, and as the folder is still missing, the box comes back. Cancel
  // then ends the printing with the silent abort exception, not with an error to be shown.
  EXPECT_THROW(PrintTextReportPage(*Page, &*Files), plat::EAbort);
  EXPECT_FALSE(Script.Stalled);
  const std::string expected =
      "Выгрузка в файл|Диск q: не готов для выгрузки q:\\kr_no_such_top_folder\\a.txt.\r Повторить?";
  // Two boxes prove that Yes led to one more try and that Cancel led to none.
  ASSERT_EQ(2u, texts.size());
  EXPECT_TEXT_EQ(expected, texts[0]);
  EXPECT_TEXT_EQ(expected, texts[1]);
}

TEST_F(TextFieldsTest, APictureIsScaledIntoItsBoxAndAnEmptyValueRemovesTheFile) {
  AddField<TRepTextFileField>(Line(0), "pic");
  TNamedTextPart* part = nullptr;
  auto* image = AddField<TRepTextImageField>(Line(0), "", &TAtomExternal::ClassInfo(), &part);
  image->SetFileName("img/p.bmp");
  struct TCase {
    std::int32_t W, H;
    plat::TSize Saved;
  };
  // The box is 640 by 480 by default, and the smaller of the two ratios is used for both sides.
  // For 100 by 50 these are 6.4 and 9.6, so the picture grows to 640 by 320. For 1000 by 1000 they
  // are 0.64 and 0.48, giving 480 by 480.
  const TCase cases[] = {
      {100, 50, {640, 320}},
      {1000, 1000, {480, 480}},
      {640, 480, {640, 480}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.W);
    TKRBitmap bitmap;
    bitmap.SetSize(c.W, c.H, 1);
    TCellHolder cell = bitmap.SaveToCell();
    dynamic_cast<TAtomExternal*>(part->GetAtomValue())->SetBuffer(cell.get(), CellSize(cell.get()));
    PrintPage();
    EXPECT_EQ(c.Saved, BmpSize(Base("img/p.bmp")));
  }
  // A picture without a size gives a size of zero instead of a division by zero.
  EXPECT_EQ((plat::TSize{0, 0}), ScaledPictureSize({0, 0}, 640, 480));
  // No picture: the file left by the run before goes; a folder at the name stays and stops.
  dynamic_cast<TAtomExternal*>(part->GetAtomValue())->SetBuffer(nullptr, 0);
  PrintPage();
  EXPECT_FALSE(InBase("img/p.bmp"));
  // The file is gone by now, so this run shows that having nothing to remove is no error.
  PrintPage();
  std::filesystem::create_directories(SystemPath("base/img/p.bmp"));
  EXPECT_THROW(PrintPage(), plat::Exception);
  EXPECT_TRUE(std::filesystem::is_directory(SystemPath("base/img/p.bmp")));
  // The box is held to 10..10000, set or loaded.
  image->SetWidth(5);
  image->SetHeight(20000);
  EXPECT_EQ(10, image->Width());
  EXPECT_EQ(10000, image->Height());
  TObjMaker maker(TObjMaker::CreateNew);
  // The width is put straight into the stored form, past the setter, so that the limit on loading
  // is tested by itself. The height has no key and keeps its default of 480.
  StoreKeyedValue(maker, "Width", IntegerToCell(1000000));
  TEntityPtr<TRepTextImageField> loaded(new TRepTextImageField());
  TComponentSaver::LoadComponentProps(loaded.get(), &maker);
  EXPECT_EQ(10000, loaded->Width());
  EXPECT_EQ(480, loaded->Height());
}

TEST_F(TextFieldsTest, ASymbolShowsItsTagOrAQuestionAndWritesItsCharacters) {
  AddField<TRepTextFileField>(Line(0), "sym");
  struct TCase {
    const char* Symbol;
    const char* Shown;
  };
  // The last symbol is not one of the known ones. It is shown as a question but still written to
  // the file unchanged.
  const TCase cases[] = {{"\t", "<TAB>"}, {"\r\n", "<CR/LF>"}, {"#;", "<?>"}};
  std::string expected;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Shown);
    auto* symbol = Drop<TRepTextSpecSymbol>(Line(0));
    symbol->SetSymbol(c.Symbol);
    EXPECT_TEXT_EQ(c.Shown, symbol->Control()->Text());
    expected += c.Symbol;
  }
  PrintPage();
  EXPECT_EQ(expected + "\r\n\r\n", Base("sym.txt"));
}

TEST_F(TextFieldsTest, AnOutputFieldWritesItsValueThroughItsTemplate) {
  AddField<TRepTextFileField>(Line(0), "val");
  // The value contains the same bar that separates the parts of a template, and it must come
  // through untouched while no template is set.
  auto* plain = AddField<TRepTextField>(Line(0), "a|b*");
  EXPECT_TEXT_EQ("Имя", plain->Control()->Text());
  PrintPage();
  EXPECT_EQ("a|b*\r\n\r\n", Base("val.txt"));  // an empty template: the text as it is
  plain->SetTemplate("|s|AAA|");
  plain->SetHideZeroValue(true);
  // Run stands apart so that the expected error can only come from the printing, which no longer
  // accepts this value once the template is set.
  Run();
  EXPECT_THROW(PrintTextReportPage(*Page, &*Files), plat::Exception);
  // Placement: into lines and lists of text reports only.
  auto* list = Drop<TRepTextList>(Line(0));
  EXPECT_TRUE(plain->CanPlaceIn(Line(0)));
  EXPECT_TRUE(plain->CanPlaceIn(list));
  EXPECT_FALSE(plain->CanPlaceIn(Page.get()));
  EXPECT_FALSE(plain->CanPlaceIn(nullptr));
}

TEST_F(TextFieldsTest, ThePanelsLoadAndApplyByInput) {
  // The output file: "DOS (CP866)" chosen in the list.
  auto* file = AddField<TRepTextFileField>(Line(0), "x");
  auto* filePanel = ShowPanel<TRepTextFileFieldPropPanel>(file);
  // The position in the list is the same number as the stored encoding: 0 at first, 1 for the
  // second entry.
  EXPECT_EQ(0, filePanel->EncodingCombo()->GetItemIndex());
  filePanel->EncodingCombo()->SetItemIndex(1);
  ClickOk();
  EXPECT_EQ(1, file->Encoding());

  // The output field: its template and "Скрыть нулевые значения" by a click.
  auto* text = AddField<TRepTextField>(Line(0), "a");
  text->DataPart()->SetValueClass(&TAtomString::ClassInfo());
  auto* textPanel = ShowPanel<TRepTextFieldPropPanel>(text);
  EXPECT_FALSE(textPanel->HideZeroCheck()->Checked());
  textPanel->TemplateField()->SetTemplate("|s|AAA|");
  ClickAt(textPanel->HideZeroCheck()->ClientToScreen({8, textPanel->HideZeroCheck()->Height() / 2}));
  ClickOk();
  EXPECT_TEXT_EQ("|s|AAA|", text->Template());
  EXPECT_TRUE(text->HideZeroValue());

  // The symbol: a click on "Перевод строки" chooses it and closes the host.
  auto* symbol = Drop<TRepTextSpecSymbol>(Line(0));
  auto* symbolPanel = ShowPanel<TRepTextSpecSymbolPropPanel>(symbol);
  TKRTree* list = symbolPanel->SymbolList();
  ASSERT_EQ(2, list->Items()->Count());
  EXPECT_TEXT_EQ("Табуляция <TAB>", dynamic_cast<TKRTreeItem*>(list->Items()->GetItem(0))->Text());
  // A new symbol is the tab, so its row is the one selected when the panel loads.
  EXPECT_EQ(list->Items()->GetItem(0), list->FirstSelected());
  TKRCustomTreeItem* second = list->Items()->GetItem(1);
  const plat::TRect row = list->ItemDisplayRect(second);
  // The point lies just past the indent and halfway down the row, so the click falls on the second
  // item itself.
  ClickAt(list->ClientPanel()->ClientToScreen({row.Left + list->Indent() + 4,
                                               row.Top + second->GetSize().cy / 2}));
  // The host closed with the panel's OK and freed itself.
  (void)Host.release();
  EXPECT_EQ("\r\n", symbol->Symbol());
  EXPECT_TEXT_EQ("<CR/LF>", symbol->Control()->Text());
  // Nothing chosen: the symbol stays.
  symbolPanel = ShowPanel<TRepTextSpecSymbolPropPanel>(symbol);
  // The panel is called directly here, not through OK, so the exception reaches the test and the
  // host stays open. The next ShowPanel frees that host.
  symbolPanel->SymbolList()->ClearSelection();
  EXPECT_THROW_MSG(symbolPanel->ApplyValues(), plat::Exception, "Необходимо указать специальный символ");
  EXPECT_EQ("\r\n", symbol->Symbol());

  // The image field: the file button offers the save chooser; the box sides are held.
  auto* image = AddField<TRepTextImageField>(Line(0), "", &TAtomExternal::ClassInfo());
  plat::TGuiHooks hooks = plat::GuiHooks();
  std::string offered;
  // The hook stands in for the file dialog: it notes the filter offered, gives a name and returns
  // true for a file chosen. It keeps a reference to the local string, so it must not outlive this
  // test.
  hooks.SaveFile = [&offered](const plat::TFileDialogOptions& options, std::string& name) {
    offered = options.Filter;
    name = "pics/logo.bmp";
    return true;
  };
  // The replaced services hold until the end of the scope, so the hook is in force when the file
  // button is clicked below.
  plat::TScopedEngineServices services(plat::EngineServices().With(hooks));
  auto* imagePanel = ShowPanel<TRepTextImageFieldPropPanel>(image);
  EXPECT_TEXT_EQ("img.bmp", imagePanel->FileNameField()->Text().Text());
  ClickAt(Centre(imagePanel->FileNameField()->GetButton()));
  EXPECT_NE(std::string::npos, offered.find("*.bmp"));
  // The width of 3 is raised to the lower limit of 10, and the height of 123.6 is rounded to 124.
  imagePanel->WidthEdit()->SetValue(3);
  imagePanel->HeightEdit()->SetValue(123.6);
  ClickOk();
  EXPECT_TEXT_EQ("pics/logo.bmp", image->FileName());
  EXPECT_EQ(10, image->Width());
  EXPECT_EQ(124, image->Height());
}

// Every element comes back from the stored form with its settings, and its box shows again.
TEST_F(TextFieldsTest, AStoredPageKeepsItsFieldsSymbolsAndContainers) {
  auto* file = AddField<TRepTextFileField>(Line(0), "f");
  file->SetEncoding(1);
  auto* text = AddField<TRepTextField>(Line(0), "v");
  text->SetTemplate("|s|AAA|");
  text->SetHideZeroValue(true);
  auto* image = AddField<TRepTextImageField>(Line(0), "", &TAtomExternal::ClassInfo());
  image->SetFileName("p.bmp");
  image->SetWidth(100);
  auto* symbol = Drop<TRepTextSpecSymbol>(Line(0));
  symbol->SetSymbol("\r\n");
  auto* xml = Drop<TRepTextXMLContainer>(Line(0));
  // This container was dropped without a data part, so setting the tag gives it a formula part.
  // The quotes in the text make the stored formula carry escapes that have to be undone after
  // loading.
  xml->SetTagText("row id=\"1\"");
  xml->SetMultiline(true);
  auto* logical = Drop<TRepTextBoolContainer>(xml);
  AddLabel(logical, "in");
  Run();

  TObjMaker maker(TObjMaker::CreateNew);
  SaveEntity(maker, Page.get(), 0);
  std::uint8_t errors = 0;
  // The loaded page is a second, separate one with its own owner here, while the original stays in
  // the fixture. A result of another class becomes null and is caught by the assertion below.
  TEntityPtr<TRepTextPage> loaded(dynamic_cast<TRepTextPage*>(
      LoadEntity(maker, nullptr, errors, 0, nullptr, nullptr, Session())));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(0, errors);
  Run();
  TCustomScenarioEntity* line = loaded->GetChild(0);
  // The children come back in the order they were added, and the casts by position below rely on
  // that.
  ASSERT_EQ(5, line->GetChildCount());
  auto* loadedFile = dynamic_cast<TRepTextFileField*>(line->GetChild(0));
  auto* loadedText = dynamic_cast<TRepTextField*>(line->GetChild(1));
  auto* loadedImage = dynamic_cast<TRepTextImageField*>(line->GetChild(2));
  auto* loadedSymbol = dynamic_cast<TRepTextSpecSymbol*>(line->GetChild(3));
  auto* loadedXml = dynamic_cast<TRepTextXMLContainer*>(line->GetChild(4));
  ASSERT_TRUE(loadedFile && loadedText && loadedImage && loadedSymbol && loadedXml);
  EXPECT_EQ(1, loadedFile->Encoding());
  // The name comes from the test's own part class, so this shows that the part was restored with
  // its class and not just the field around it.
  EXPECT_TEXT_EQ("Имя", loadedFile->Control()->Text());
  EXPECT_TEXT_EQ("|s|AAA|", loadedText->Template());
  EXPECT_TRUE(loadedText->HideZeroValue());
  EXPECT_TEXT_EQ("p.bmp", loadedImage->FileName());
  EXPECT_EQ(100, loadedImage->Width());
  EXPECT_EQ(480, loadedImage->Height());
  EXPECT_EQ("\r\n", loadedSymbol->Symbol());
  EXPECT_TEXT_EQ("<CR/LF>", loadedSymbol->Control()->Text());
  EXPECT_TRUE(loadedXml->Multiline());
  EXPECT_TRUE(loadedXml->Control()->Multiline());
  EXPECT_EQ("row id=\"1\"", loadedXml->TagText())
      << Utf8(dynamic_cast<TDPCalc*>(loadedXml->DataPart())->Formula().Text());
  ASSERT_EQ(1, loadedXml->GetChildCount());
  auto* loadedLogical = dynamic_cast<TRepTextBoolContainer*>(loadedXml->GetChild(0));
  ASSERT_NE(nullptr, loadedLogical);
  // The block must have left its loading state once the whole page is read, even for a container
  // nested inside another.
  EXPECT_FALSE(loadedLogical->Control()->Loading);
  EXPECT_EQ(1, loadedLogical->GetChildCount());
}

}  // namespace text_fields_test
}  // namespace kr
