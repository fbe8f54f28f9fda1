// What a designer form lays out, measures and repaints: its fields keep the bounds they were
// placed at, so opening the form and resizing its window lay none of them out, and a field whose
// value or look changes is measured and repainted alone.
#include <gtest/gtest.h>
#include <execinfo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/design/design_forms.h"
#include "components_fixture.h"
#include "data/values/atom_values.h"
#include "runtime/client/main_form.h"
#include "test_data_part.h"
#include "test_field.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/layout.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {
namespace {
bool gTraced = false;

// A text editor that counts what is done to it: moved or sized, measured, painted.
class TCountingEditor : public TKRData {
 public:
  using TKRData::TKRData;
  int Placed = 0, Measured = 0, Painted = 0;
  void Reset() { Placed = Measured = Painted = 0; }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) override {
    const plat::TRect before = BoundsRect();
    TKRData::SetBounds(left, top, width, height);
    if (BoundsRect() != before) ++Placed;
  }
  plat::TSize GetMinSize() override {
    ++Measured;
    return TKRData::GetMinSize();
  }

 protected:
  void Paint() override {
    ++Painted;
    if (Painted == 2 && !gTraced) { gTraced = true; void* b[60]; int n = backtrace(b, 60); backtrace_symbols_fd(b, n, 2); }
    TKRData::Paint();
  }
};

// A field shown as a text editor, as the text field is: made hidden, shown by ShowView.
class TEditorField : public test::TTestField {
 public:
  KR_CLASS(TEditorField, test::TTestField)
  explicit TEditorField(plat::TComponent* owner = nullptr) : TTestField(owner) {}

  void CreateView() override {
    TEditableDataFieldCustom::CreateView();
    auto* editor = new TCountingEditor(this);
    editor->SetVisible(false);
    if (TKRCustomPanel* host = GetParentClientPanel()) editor->SetParent(host);
    SetControl(editor);
  }
  TCountingEditor* Editor() const { return dynamic_cast<TCountingEditor*>(GetControl()); }
};

class FormLayoutTest : public test::ComponentsTest {
 protected:
  static constexpr int kFields = 40;

  FormLayoutTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    test::RegisterTestFields();
    TClassList& entities = ScenarioEntityClassList();
    if (!entities.Contains(&TEditorField::ClassInfo())) RegisterScenarioEntityClasses({&TEditorField::ClassInfo()});
    // The main window on screen, so that the form's window paints.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->SetBounds(0, 0, 1000, 800);
    App->MainForm()->Show();
    Run();
  }

  TDesignForm* Open() {
    auto* form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    return form;
  }
  // The client card with its fields in rows of four, some beyond the window's first size,
  // saved as the form's resource and closed.
  void StoreCardWithFields() {
    TDesignForm* form = Open();
    ASSERT_NE(nullptr, form);
    for (int i = 0; i < kFields; ++i) {
      auto* field = new TEditorField(form);
      field->SetParentEntity(form);
      field->SetDataSource(form->DataSource());
      field->SetDataPart(std::make_unique<test::TTestDataPart>());
      field->BuildView();
      field->ShowView();
      field->Editor()->SetBounds(10 + (i % 4) * 160, 10 + (i / 4) * 30, 150, 25);
      field->Editor()->SetTextSilently("Значение " + std::to_string(i));
    }
    form->SaveForm();
    FreeEntity(form);
    Run();
  }
  static std::vector<TCountingEditor*> Editors(TDesignForm& form) {
    std::vector<TCountingEditor*> editors;
    for (int i = 0; i < form.ComponentCount(); ++i) {
      if (auto* field = dynamic_cast<TEditorField*>(form.Components(i))) {
        editors.push_back(field->Editor());
      }
    }
    return editors;
  }
};

TEST_F(FormLayoutTest, OpeningAndResizingLayOutNoFieldAndAChangeTouchesItsFieldAlone) {
  StoreCardWithFields();
  ASSERT_FALSE(HasFatalFailure());
  TDesignForm* form = Open();
  ASSERT_NE(nullptr, form);
  std::vector<TCountingEditor*> editors = Editors(*form);
  ASSERT_EQ(static_cast<std::size_t>(kFields), editors.size());
  // Opened: every field stands where it was placed, by its stored bounds, none in a layout,
  // measured at most once and painted at most once (the ones in view).
  int painted = 0;
  for (int i = 0; i < kFields; ++i) {
    TCountingEditor& editor = *editors[static_cast<std::size_t>(i)];
    SCOPED_TRACE("field " + std::to_string(i));
    EXPECT_EQ(plat::Bounds(10 + (i % 4) * 160, 10 + (i / 4) * 30, 150, 25), editor.BoundsRect());
    EXPECT_TRUE(editor.Visible());
    EXPECT_EQ(nullptr, editor.Layout());
    EXPECT_LE(editor.Placed, 1);
    // The field that takes the focus changes its look, which it measures.
    if (!editor.Focused()) EXPECT_LE(editor.Measured, 1);
    EXPECT_LE(editor.Painted, 1);
    painted += editor.Painted;
  }
  EXPECT_GT(painted, 0);

  // The window resized, larger and smaller again (it grows to what its fields reach): nothing
  // of a field.
  for (const plat::TSize size : {plat::TSize{900, 600}, plat::TSize{700, 420}, plat::TSize{800, 500}}) {
    SCOPED_TRACE("resized to " + std::to_string(size.cx) + " x " + std::to_string(size.cy));
    for (TCountingEditor* editor : editors) editor->Reset();
    form->Window()->SetBounds(form->Window()->Left(), form->Window()->Top(), size.cx, size.cy);
    Run();
    EXPECT_EQ(size.cx, form->Window()->Width());
    for (std::size_t i = 0; i < editors.size(); ++i) {
      EXPECT_EQ(0, editors[i]->Placed) << "field " << i;
      EXPECT_EQ(0, editors[i]->Measured) << "field " << i;
    }
  }

  // A new value or look of one field in view: that field alone is measured (only for a value)
  // and repainted; no field moves.
  struct TCase {
    const char* Name;
    std::function<void(TCountingEditor& editor)> Change;
    int Measured;
  };
  const TCase cases[] = {
      {"a new value", [](TCountingEditor& e) { e.SetTextSilently("Другое значение"); }, 1},
      {"a new colour", [](TCountingEditor& e) { e.SetColor(0x00C0FFFF); }, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TCountingEditor* editor : editors) editor->Reset();
    c.Change(*editors[5]);
    Run();
    for (std::size_t i = 0; i < editors.size(); ++i) {
      EXPECT_EQ(i == 5 ? c.Measured : 0, editors[i]->Measured) << "field " << i;
      EXPECT_EQ(i == 5 ? 1 : 0, editors[i]->Painted) << "field " << i;
      EXPECT_EQ(0, editors[i]->Placed) << "field " << i;
    }
  }
  FreeEntity(form);
  Run();
}

}  // namespace
}  // namespace kr
