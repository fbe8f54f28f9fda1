// The object-model browser opened by its action over a model of 1,000 classes, to its first full
// frame, against a direct program walking the same declaration and drawing the same visible rows
// with cairo and pango; what it measures and its aims: kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "bench/bench_support.h"
#include "bench/designer_bench_engine.h"
#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/data_starter_config.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "designer_om/attributes/attr_list_panel.h"
#include "designer_om/classes/om_browser.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/forms/form_list.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/paths.h"
#include "runtime/base/common_types.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/runtime_start.h"
#include "form_bench_engine.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/desktop.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tabs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace {

using namespace kr;
using kr::bench::FormatFigures;
using kr::bench::FormBenchCheck;
using kr::bench::FormBenchFail;
using kr::bench::Summarize;
using kr::bench::TWindowFigures;
using plat::TRect;
using plat::TSize;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: om_browser_bench [--help] [--rounds N] [--classes N]

The object-model browser of a designer's local session on the headless back end (1280 x 800),
over a model of 1,000 classes made through the metadata constructor in a data folder that the
bench makes (under KR_BENCH_DIR, else the temporary folder; removed at the end): 200 classes
derive from the object class, every other one from an earlier class, four deep; each class has
three attributes (a text, a number, a reference to the next class, whose other end lists it),
the classes lie in 20 tasks, and the first class has an object form and a list form.

The steps of a round, each to the first full frame the screen shows after it:
  open        "Список классов" (Ctrl+B on the main panel's actions) with the stored grouping
              ("Наследование", then "Задачи" in the next round): the browser made, its tree
              filled by the grouping, its panels loaded, laid out and drawn;
  first class the first class chosen in the tree (its branch expanded): its attribute and
              relation lists and its forms loaded and drawn;
  switch      the other grouping picked in "Группировка": the tree filled again.
The browser is closed at the end of the round.

The peer: a program walking the same declaration (the classes' ancestry or their tasks, the
first class's attributes) and drawing the same window with cairo and pango on a 1280 x 800
surface: the frame, caption, tabs, tool bar and grouping box, the tree's rows in view with
their icons and "number. name" texts, the attribute lists' rows in view, one pango layout per
shown text made at each step (a direct program has nothing shaped before it opens). It is
handed the places of the browser's parts (taken outside the timing) and does no layout.

Both sides take their steps in turn; the figures are the medians over the rounds with their
spread, and the ratios are taken round by round.

Options:
  -h, --help        print this text and exit
  --rounds N        rounds per grouping (default 10)
  --classes N       classes in the model (default 1000)

Environment:
  KR_BENCH_DIR      where the data folder is made (default: the temporary folder)

Aims:
  open with the first class's lists and forms, for either grouping, within 3x the peer's and
  200 ms; a grouping switch within 3x the peer's and 200 ms.
)";

// The engine's headless screen and the peer's surface share this size, so rectangles taken from
// the browser in screen coordinates fit the peer's surface without any shift or scaling.
constexpr int kScreenW = 1280, kScreenH = 800;
// Also the lowest count --classes accepts, so the first level of the model is always full.
constexpr int kTopClasses = 200;
constexpr int kTasks = 20;
constexpr double kAimRatio = 3.0;
constexpr double kAimMs = 200.0;

// Fractional milliseconds since t0 on the steady clock, which a change of the system time cannot
// disturb.
double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// --- The engine, its data folder, the model and the designer's session ---

class TEngine : public bench::TDesignerBenchEngine {
 public:
  // MakeData runs before the session starts because it starts and stops the data starter itself;
  // the session then opens over the data it leaves. Classes is already set by the initializer list
  // when the body reads it.
  explicit TEngine(int classes)
      : TDesignerBenchEngine(
            "om_browser_bench",
            [](const std::string& root) { return test::DataStarterConfigText(root, ""); },
            TSize{kScreenW, kScreenH}, DesignerOMModule()),
        Classes(classes) {
    MakeData();
    StartDesignerSession();
    FormBenchCheck(Session() != nullptr, "no designer's session");
  }

  int Classes;
  // In creation order: element n belongs to the class numbered n + 1 in its name, and element 0 is
  // the class the choosing steps select.
  std::vector<std::int32_t> ClassIDTs;

 private:
  // The classes, their attributes and the first class's two forms, made in the designer's
  // start as a designer leaves them.
  void MakeData() {
    // The starter must be running before the meta constructor is fetched, and it is stopped again
    // at the end of this method, after the object model has been closed.
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    TMetaConstructor& mc = *GetCurrentMetaConstructor();
    mc.BeginAlteration();
    std::vector<TType*> types;
    for (int n = 0; n < Classes; ++n) {
      // The parent's index is always below n, so its IDT is already in ClassIDTs. Indexes 0 to 199
      // get type 31; 200 to 203 give (n - 200) / 4 = 0, the first class; 204 to 207 give the
      // second, and 999 gives index 199.
      const std::int32_t parent =
          n < kTopClasses ? 31 : ClassIDTs[static_cast<std::size_t>((n - kTopClasses) / 4)];
      TType* type = mc.CreateType("Класс " + std::to_string(n + 1), tkClass, parent);
      // Tasks are dealt out in turn, so indexes 0, 20 and 40 share the first one; 1,000 classes
      // make 50 in each of the 20 tasks.
      type->Task = "Задача " + std::to_string(n % kTasks + 1);
      ClassIDTs.push_back(type->IDT);
      types.push_back(type);
    }
    // A second pass, since a relation needs the TType of the following class, which does not exist
    // yet while the classes are being created.
    for (int n = 0; n < Classes; ++n) {
      const std::int32_t idt = ClassIDTs[static_cast<std::size_t>(n)];
      mc.CreateAttr(idt, "Наименование", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
      mc.CreateAttr(idt, "Количество", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14);
      // The modulo closes the ring: with 1,000 classes, index 999 points to index 0, so each class
      // is also the target of one relation.
      TType* next = types[static_cast<std::size_t>((n + 1) % Classes)];
      mc.CreateRelationEnd(types[static_cast<std::size_t>(n)], 0, 0, 0, 0, 1, 0, rkSingle,
                           "Связанные " + std::to_string(n + 1), "Следующий", next);
    }
    // The alteration is ended and its save waited for before the declaration is turned into a
    // record, so the record holds the finished model.
    mc.EndAlteration(true);
    mc.WaitForSave();
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*mc.GetDeclaration());
    // The transaction engine receives the new metadata as a record; the record stays this method's
    // to free, which the next line does.
    QApplyNewMeta(GlobalTransactionEngine(), record);
    FreeCellAndNil(record);
    OMGlobal().Open(0, {});  // the designers' form store
    // Looking the class up through the object model also proves that the new metadata arrived
    // there; the forms below are created on this type.
    TOMType* first = OMGlobal().TypeByIDT(ClassIDTs[0]);
    FormBenchCheck(first != nullptr, "the first class is not in the object model");
    FormBenchCheck(CreateTypeForm(*first, "Карточка", ftClass, fkObject) != nullptr, "the card");
    FormBenchCheck(CreateTypeForm(*first, "Список", ftClass, fkList) != nullptr, "the list form");
    OMGlobal().Close();
    DataStarter().Stop();
  }
};

// The browsers shown on the main panel, the last one.
TOMBrowserDialog* LastBrowser(TEngine& engine) {
  // With several browsers among the panel's controls the later one wins. A missing panel or one
  // without a browser gives nullptr, which OpenBrowser turns into a failed check.
  TMainPanel* panel = engine.App->GetMainPanel();
  TOMBrowserDialog* last = nullptr;
  for (int i = 0; panel && i < panel->ControlCount(); ++i) {
    if (auto* browser = dynamic_cast<TOMBrowserDialog*>(panel->Controls(i))) last = browser;
  }
  return last;
}

// Runs a step to the first frame the screen shows after it; its milliseconds.
template <class Step>
double ToFrame(TEngine& engine, Step step) {
  // The count is read before the clock starts, so any larger value afterwards proves that a frame
  // was shown during this step and not earlier.
  const int presented = engine.Backend->PresentCount;
  const auto t0 = Clock::now();
  step();
  // The step may only queue work; running the engine here carries it through to the frame, so
  // layout and drawing fall inside the measured time.
  TEngine::Run();
  const double ms = Ms(t0);
  // Checked after the time is taken. A step that changed nothing on the screen stops the bench
  // instead of giving a flattering figure.
  FormBenchCheck(engine.Backend->PresentCount > presented, "a step showed no frame");
  return ms;
}

// Opens a browser through the real shortcut with the given grouping and writes the time to its
// first frame into ms. The caller deletes the returned browser.
TOMBrowserDialog* OpenBrowser(TEngine& engine, std::uint8_t mode, double* ms) {
  {
    // The grouping is written before the action because the browser takes it from the store as it
    // opens. The inner scope ends the store object before the clock starts.
    TConfigStore store("TOMBrowserDialog");
    WriteStoredInt(store, kClassViewModeKey, mode);
  }
  *ms = ToFrame(engine, [&] {
    FormBenchCheck(engine.App->GetMainActions()->ExecuteShortCut(
              plat::TextToShortCut(kClassListShortCut), nullptr),
          "Ctrl+B did nothing");
  });
  TOMBrowserDialog* browser = LastBrowser(engine);
  FormBenchCheck(browser != nullptr, "no browser opened");
  // Without this check a browser that ignored the stored value would have its time booked under
  // the wrong grouping.
  FormBenchCheck(browser->ClassViewMode() == mode, "the browser did not take the stored grouping");
  return browser;
}

// Finds the tree item by the type's address rather than by position, so the same call serves both
// groupings, where the class lies under different parents.
TKRCustomTreeItem* FirstClassItem(TOMBrowserDialog& browser, std::int32_t idt) {
  TOMTypeAddr address(idt);
  TKRCustomTreeItem* item = FindEntityTreeItem(*browser.ClassTree(), &address);
  FormBenchCheck(item != nullptr, "the first class is not in the tree");
  return item;
}

// Selects the first class and times it to the next frame. The item is looked up before the clock
// starts, so the search is not charged to the browser.
double ChooseFirstClass(TEngine& engine, TOMBrowserDialog& browser) {
  TKRCustomTreeItem* item = FirstClassItem(browser, engine.ClassIDTs[0]);
  const double ms = ToFrame(engine, [&] {
    // Parents are expanded first so that the selected item has a row to be shown in; both actions
    // are part of the measured step.
    item->ExpandParents();
    browser.ClassTree()->SelectItem(item);
  });
  // The bounds match what MakeData gave the class: a text and a number among the attributes, and
  // at least the reference to the next class among the relations.
  FormBenchCheck(browser.AttrList()->Tree()->Items()->Count() >= 2, "the attributes are not listed");
  FormBenchCheck(browser.RelationList()->Tree()->Items()->Count() >= 1, "the relations are not listed");
  return ms;
}

// --- The peer ---

// The places of the browser's parts on the screen, taken from the browser outside the timing.
struct TPlaces {
  // Plain values in screen coordinates, so they stay usable after the browser they were taken from
  // is deleted.
  TRect Window, Title, Tabs, ToolBar, Combo, Tree, Splitter, ClassTabs, Attrs, Relations;
  TRect AttrRows, RelationRows;
  // Defaults that CollectPlaces replaces with the trees' own row heights.
  int RowH = 24, AttrRowH = 24;
};

// The client origin is mapped to the screen and the control's full width and height are added, so
// Right and Bottom lie just past the last pixel.
TRect ScreenRect(plat::TControl* c) {
  const plat::TPoint p = c->ClientToScreen({0, 0});
  return {p.X, p.Y, p.X + c->Width(), p.Y + c->Height()};
}

// Call it once a frame has been shown with a class chosen, as main does, so that the attribute and
// relation lists have been laid out.
TPlaces CollectPlaces(TOMBrowserDialog& browser) {
  TPlaces p;
  p.Window = ScreenRect(&browser);
  // The caption is not asked from a control but derived from the window: inset 4 pixels on three
  // sides and 20 high, from Top + 4 to Top + 24.
  p.Title = {p.Window.Left + 4, p.Window.Top + 4, p.Window.Right - 4, p.Window.Top + 24};
  p.Tabs = ScreenRect(browser.Tabs());
  p.ToolBar = ScreenRect(browser.ClassToolBar());
  p.Combo = ScreenRect(browser.ModeCombo());
  p.Tree = ScreenRect(browser.ClassTree()->ClientPanel());
  p.Splitter = ScreenRect(browser.ClassSpacer());
  p.ClassTabs = ScreenRect(browser.ClassTabs());
  p.Attrs = ScreenRect(browser.AttrList());
  p.Relations = ScreenRect(browser.RelationList());
  p.AttrRows = ScreenRect(browser.AttrList()->Tree()->ClientPanel());
  p.RelationRows = ScreenRect(browser.RelationList()->Tree()->ClientPanel());
  p.RowH = browser.ClassTree()->ItemHeight();
  p.AttrRowH = browser.AttrList()->Tree()->ItemHeight();
  return p;
}

// One row of a list: its depth, whether it has rows below, and its text.
struct TRow {
  // Each level moves the row 16 pixels to the right in DrawRows; Branch adds the small box in
  // front of the icon.
  int Depth = 0;
  bool Branch = false;
  bool Folder = false;
  std::string Text;
  // Filled for relations; an empty value leaves the second column of the row blank.
  std::string Details;
};

// Keeps what its window shows between calls: Open and Switch walk the declaration and reset
// expansion, selection and lists, while ChooseClass builds on the last walk and so needs one of
// them before it. The rows point into the declaration, which must outlive their use. The raw cairo
// and pango objects belong to this class.
class TPeer {
 public:
  TPeer() {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
    FCr = cairo_create(FSurface);
    FFont = pango_font_description_from_string("Liberation Sans");
    // An absolute size is in device units, here 11 pixels scaled to pango's units (11 * 1024 =
    // 11264), so the text does not depend on a resolution setting.
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
    // Copied after the size is set, so the bold font shares family and size and differs in weight
    // alone.
    FBold = pango_font_description_copy(FFont);
    pango_font_description_set_weight(FBold, PANGO_WEIGHT_BOLD);
    // The icons, drawn once into a picture as a program keeps its loaded pictures.
    FIcon = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* icon = cairo_create(FIcon);
    cairo_set_source_rgb(icon, 0.9, 0.7, 0.2);
    cairo_rectangle(icon, 1, 1, 14, 14);
    cairo_fill(icon);
    cairo_set_source_rgb(icon, 0.3, 0.2, 0.1);
    cairo_rectangle(icon, 1.5, 1.5, 13, 13);
    cairo_stroke(icon);
    // Ends only the drawing context; the icon surface keeps its own reference and is painted by
    // Icon later.
    cairo_destroy(icon);
  }
  ~TPeer() {
    ClearLayouts();
    cairo_surface_destroy(FIcon);
    pango_font_description_free(FFont);
    pango_font_description_free(FBold);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }

  // The window opened: the grouping's rows walked from the declaration, the whole drawn.
  void Open(const TDeclaration& decl, const TPlaces& places, std::uint8_t mode) {
    // The layouts of the previous round are released here, so their release counts in the peer's
    // open time. ChooseClass and Switch keep adding to the list until the next Open.
    ClearLayouts();
    // Set before Walk, which reads it to decide which of the two row structures to fill.
    FMode = mode;
    FExpanded.clear();
    // Zero stands for no selection; DrawRows then highlights nothing.
    FSelected = 0;
    FAttrRows.clear();
    FRelationRows.clear();
    Walk(decl);
    DrawAll(places);
  }
  // The first class chosen: its branch opened, its attributes walked, the window drawn.
  void ChooseClass(const TDeclaration& decl, const TPlaces& places, std::int32_t idt) {
    FSelected = idt;
    const TType* type = decl.TypeByIDT(idt);
    if (FMode == cvmTasks) {
      // Task folders share FExpanded with class IDTs, so a folder's index is stored negative and
      // shifted by one: index 0 becomes -1 and index 3 becomes -4. RowsInView builds the same key.
      FExpanded.push_back(-static_cast<std::int32_t>(FolderOf(type->Task)) - 1);
    } else {
      // Climbs by the first ancestor at each step and marks each parent as expanded, so that the
      // path down to the class is open. The class itself is not added and stays collapsed. An IDT
      // that has no row in the tree does no harm, as it is never asked for.
      for (const TType* t = type; t && t->Ancestors->Count() > 0;) {
        const TType* parent = t->Ancestors->TypeAt(1);
        if (!parent) break;
        FExpanded.push_back(parent->IDT);
        t = parent;
      }
    }
    FAttrRows.clear();
    FRelationRows.clear();
    TAttr* attr = nullptr;
    // NextAttr moves attr on by itself, starting from null, so the continue below cannot stall the
    // loop.
    while (type->NextAttr(attr)) {
      if (!attr || attr->Deleted || attr->Hidden || TMetaConstructor::IsSortingAttr(attr))
        continue;
      TRow row;
      row.Text = std::to_string(attr->IDA) + ". " + attr->Name;
      // Role 1 sends the attribute to the relations list with a details text; everything else goes
      // to the ordinary list. A kind of 0 with multiplicity 1 would read "<0-[кратн:1]>".
      if (TMetaConstructor::RelationRole(attr) == 1) {
        row.Details = "<" + std::to_string(TMetaConstructor::RelationKind(attr)) + "-[кратн:" +
                      std::to_string(TMetaConstructor::RelationMultiplicity(attr)) + "]>";
        FRelationRows.push_back(std::move(row));
      } else {
        FAttrRows.push_back(std::move(row));
      }
    }
    DrawAll(places);
  }
  // The other grouping: the rows walked again, the tree and the emptied lists drawn.
  void Switch(const TDeclaration& decl, const TPlaces& places, std::uint8_t mode) {
    // Same reset as in Open, except that the layouts already made are kept. With FExpanded
    // emptied, the new grouping is drawn fully collapsed.
    FMode = mode;
    FExpanded.clear();
    FSelected = 0;
    FAttrRows.clear();
    FRelationRows.clear();
    Walk(decl);
    DrawAll(places);
  }

  // The top-level rows of the last walk, expanded or not; main compares them with the browser's to
  // make sure that both sides show the same tree.
  int TopRows() const {
    return FMode == cvmTasks ? static_cast<int>(FFolders.size())
                             : static_cast<int>(FTop.size());
  }

 private:
  // The classes by their direct ancestors, or the tasks' folders in the order met.
  void Walk(const TDeclaration& decl) {
    // Structures of both groupings are emptied whichever one is filled, so nothing of the former
    // grouping remains. The three folder containers must be cleared together because FolderOf
    // keeps their indexes in step.
    FChildren.clear();
    FTop.clear();
    FFolders.clear();
    FFolderIndex.clear();
    FFolderClasses.clear();
    TType* type = nullptr;
    if (FMode == cvmTasks) {
      while (decl.NextType(type)) {
        // This grouping takes classes alone, while the inheritance walk below takes any type that
        // is not hidden.
        if (!type->IsClass() || type->Hidden) continue;
        // FolderOf may append to FFolderClasses, but it is evaluated before the subscript is
        // applied, so the element exists by then.
        FFolderClasses[FolderOf(type->Task)].push_back(type);
      }
      return;
    }
    while (decl.NextType(type)) {
      if (type->Hidden) continue;
      // Ancestors are numbered from 1. A type with two direct ancestors is entered under both and
      // can appear twice in the tree.
      for (int i = 1; i <= type->Ancestors->Count(); ++i) {
        if (const TType* parent = type->Ancestors->TypeAt(i))
          FChildren[parent->IDT].push_back(type);
      }
    }
    // The top rows are the direct children of type 29. If there are none, the subscript makes an
    // empty list and the tree is empty.
    for (const TType* top : FChildren[29]) FTop.push_back(top);
  }
  // Gives the task's folder index and creates the folder on first sight: the first task met gets
  // 0, the next new one 1, and a repeated task its old number. The name, the class list and the
  // index entry are added together.
  std::size_t FolderOf(const std::string& task) {
    auto found = FFolderIndex.find(task);
    if (found != FFolderIndex.end()) return found->second;
    FFolders.push_back(task);
    FFolderClasses.emplace_back();
    FFolderIndex.emplace(task, FFolders.size() - 1);
    return FFolders.size() - 1;
  }
  bool IsExpanded(std::int32_t key) const {
    // A linear search is enough, as the list holds one folder or one chain of ancestors.
    return std::find(FExpanded.begin(), FExpanded.end(), key) != FExpanded.end();
  }

  // The rows in view from the top, at most `count`.
  void RowsInView(int count, std::vector<TRow>& rows) {
    // Collects rows depth first, parent before children, and stops adding at count, so hidden rows
    // cost no text building.
    rows.clear();
    // The lambda receives itself as an argument, since a lambda with an auto type cannot name
    // itself in its own body.
    const auto add = [&](const auto& self, const TType* type, int depth) -> void {
      if (static_cast<int>(rows.size()) >= count) return;
      const auto children = FChildren.find(type->IDT);
      // Set for collapsed types too, so that their box is drawn even though the children are not
      // listed.
      const bool branch = children != FChildren.end() && !children->second.empty();
      rows.push_back({depth, branch, false, std::to_string(type->IDT) + ". " + type->Name, {}});
      if (branch && IsExpanded(type->IDT)) {
        for (const TType* child : children->second) self(self, child, depth + 1);
      }
    };
    if (FMode == cvmTasks) {
      for (std::size_t f = 0; f < FFolders.size(); ++f) {
        if (static_cast<int>(rows.size()) >= count) return;
        rows.push_back({0, true, true, FFolders[f], {}});
        // A collapsed folder contributes just its own row; its classes are skipped without being
        // visited.
        if (!IsExpanded(-static_cast<std::int32_t>(f) - 1)) continue;
        for (const TType* type : FFolderClasses[f]) {
          if (static_cast<int>(rows.size()) >= count) return;
          rows.push_back({1, false, false, std::to_string(type->IDT) + ". " + type->Name, {}});
        }
      }
      return;
    }
    for (const TType* top : FTop) add(add, top, 0);
  }

  // Converts the text to UTF-8, which pango requires, and makes a fresh layout for it. Pango
  // copies the text, so the local string may go. FLayouts owns the result and callers must not
  // unref it.
  PangoLayout* NewLayout(const std::string& ansi, bool bold = false) {
    const std::string utf8 = plat::AnsiToUtf8(ansi);
    PangoLayout* l = pango_cairo_create_layout(FCr);
    pango_layout_set_font_description(l, bold ? FBold : FFont);
    pango_layout_set_text(l, utf8.data(), static_cast<int>(utf8.size()));
    FLayouts.push_back(l);
    return l;
  }
  void ClearLayouts() {
    for (PangoLayout* l : FLayouts) g_object_unref(l);
    FLayouts.clear();
  }

  void Fill(const TRect& r, double red, double green, double blue) {
    cairo_set_source_rgb(FCr, red, green, blue);
    cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
    cairo_fill(FCr);
  }
  void Frame(const TRect& r, double grey) {
    // The half-pixel shift puts a line of width 1 on pixel centres and keeps it sharp. Left 10
    // with width 20 runs from 10.5 to 29.5 and covers pixels 10 and 29, inside the rectangle. It
    // relies on the line width set in DrawAll.
    cairo_set_source_rgb(FCr, grey, grey, grey);
    cairo_rectangle(FCr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
    cairo_stroke(FCr);
  }
  void Text(PangoLayout* l, int x, int y, const TRect& clip) {
    // Clips only intersect, so without the save and restore each text would narrow the area for
    // all later drawing. The restore also brings back the caller's colour and line settings.
    cairo_save(FCr);
    cairo_rectangle(FCr, clip.Left, clip.Top, clip.Width(), clip.Height());
    cairo_clip(FCr);
    cairo_set_source_rgb(FCr, 0, 0, 0);
    cairo_move_to(FCr, x, y);
    pango_cairo_show_layout(FCr, l);
    cairo_restore(FCr);
  }
  void Icon(int x, int y) {
    // Replaces the current source, so whatever is drawn next must set its own colour.
    cairo_set_source_surface(FCr, FIcon, x, y);
    cairo_paint(FCr);
  }

  // A list's rows in view: glyph, icon, text, and the details' column when asked.
  void DrawRows(const TRect& area, int rowH, const std::vector<TRow>& rows, bool details,
                std::int32_t selected) {
    Fill(area, 1, 1, 1);
    Frame(area, 0.5);
    int top = area.Top + 1;
    // The heading takes the place of one row and pushes the others down by rowH; its second
    // caption lies over the details' column.
    if (details) {
      Fill({area.Left + 1, top, area.Right - 1, top + rowH}, 0.88, 0.88, 0.86);
      Text(NewLayout("Атрибут"), area.Left + 24, top + 4, area);
      Text(NewLayout("Дополнительная информация"), area.Left + 174, top + 4, area);
      top += rowH;
    }
    for (const TRow& row : rows) {
      // A row that begins above the bottom edge is still drawn; the first one beginning at or
      // below it ends the list.
      if (top >= area.Bottom) break;
      const int x = area.Left + 4 + row.Depth * 16;
      // Searching backwards from position 0 tests the start of the text only. The period keeps 5
      // from matching "50. name", and the fill comes before the icon and text so that they stay on
      // top.
      if (selected != 0 && row.Text.rfind(std::to_string(selected) + ".", 0) == 0)
        Fill({area.Left + 1, top, area.Right - 1, top + rowH}, 0.2, 0.4, 0.8);
      if (row.Branch) {
        // A 9 by 9 box around the middle of the row: with rowH 24 it spans top + 8 to top + 17,
        // and the dash lies at top + 12.5. The dash reuses the grey that Frame has set.
        Frame({x, top + rowH / 2 - 4, x + 9, top + rowH / 2 + 5}, 0.4);
        cairo_move_to(FCr, x + 2, top + rowH / 2 + 0.5);
        cairo_line_to(FCr, x + 7, top + rowH / 2 + 0.5);
        cairo_stroke(FCr);
      }
      Icon(x + 12, top + (rowH - 16) / 2);
      Text(NewLayout(row.Text), x + 32, top + 4, area);
      if (details && !row.Details.empty()) {
        Icon(area.Left + 170, top + (rowH - 16) / 2);
        Text(NewLayout(row.Details), area.Left + 190, top + 4, area);
      }
      top += rowH;
    }
  }

  void DrawAll(const TPlaces& p) {
    // Frame and the dashes in DrawRows count on this width. The drawing then goes from back to
    // front, as each fill covers what lies beneath it.
    cairo_set_line_width(FCr, 1);
    const TRect& w = p.Window;
    Fill(w, 0.1, 0.3, 0.8);
    Fill({w.Left + 4, w.Top + 26, w.Right - 4, w.Bottom - 4}, 0.83, 0.82, 0.78);
    Fill(p.Title, 0.0, 0.2, 0.7);
    Icon(p.Title.Left + 2, p.Title.Top + 2);
    // The caption is drawn without Text, which would paint it black.
    cairo_set_source_rgb(FCr, 1, 1, 1);
    cairo_move_to(FCr, p.Title.Left + 22, p.Title.Top + 3);
    pango_cairo_show_layout(FCr, NewLayout("Браузер объектной модели", true));
    // The tabs' heads.
    int x = p.Tabs.Left + 2;
    for (const char* tab : {"Классы", "Типы значений", "Глобальные переменные"}) {
      PangoLayout* l = NewLayout(tab);
      int tw = 0, th = 0;
      // The head is as wide as its text needs: 100 pixels of text give a frame of 130, and the
      // next tab starts 132 further on, leaving a gap of 2.
      pango_layout_get_pixel_size(l, &tw, &th);
      Frame({x, p.Tabs.Top, x + tw + 30, p.Tabs.Top + 24}, 0.5);
      Icon(x + 4, p.Tabs.Top + 4);
      Text(l, x + 24, p.Tabs.Top + 5, p.Tabs);
      x += tw + 32;
    }
    Fill(p.ToolBar, 0.83, 0.82, 0.78);
    for (int b = 0; b < 3; ++b) Icon(p.ToolBar.Left + 4 + b * 24, p.ToolBar.Top + 4);
    Fill(p.Combo, 1, 1, 1);
    Frame(p.Combo, 0.5);
    Text(NewLayout(FMode == cvmTasks ? "Задачи" : "Наследование"), p.Combo.Right - 150,
         p.Combo.Top + 3, p.Combo);
    Text(NewLayout("Группировка"), p.Combo.Left + 2, p.Combo.Top + 3, p.Combo);
    std::vector<TRow> rows;
    // One more row than fits whole, for the one cut off at the bottom: a height of 500 with rows
    // of 24 gives 20 + 1 = 21. The max guards against division by zero.
    RowsInView(p.Tree.Height() / std::max(1, p.RowH) + 1, rows);
    DrawRows(p.Tree, p.RowH, rows, false, FSelected);
    Fill(p.Splitter, 0.75, 0.75, 0.72);
    x = p.ClassTabs.Left + 2;
    for (const char* tab : {"Атрибуты", "Формы"}) {
      Frame({x, p.ClassTabs.Top, x + 90, p.ClassTabs.Top + 24}, 0.5);
      Text(NewLayout(tab), x + 24, p.ClassTabs.Top + 5, p.ClassTabs);
      x += 92;
    }
    for (const auto& [box, caption] :
         {std::pair{p.Attrs, "Обычные"}, std::pair{p.Relations, "Отношения"}}) {
      // The frame starts 6 pixels below the box's top, so the caption drawn at the top sits across
      // its upper edge.
      Frame({box.Left, box.Top + 6, box.Right, box.Bottom}, 0.5);
      Text(NewLayout(caption), box.Left + 12, box.Top, box);
    }
    DrawRows(p.AttrRows, p.AttrRowH, FAttrRows, false, 0);
    // Relations are drawn with the row height taken from the attribute list; here the heading and
    // details are shown.
    DrawRows(p.RelationRows, p.AttrRowH, FRelationRows, true, 0);
    // Finishes any drawing cairo still holds back, so that it falls inside the caller's timing.
    cairo_surface_flush(FSurface);
  }

  cairo_surface_t* FSurface;
  cairo_t* FCr;
  cairo_surface_t* FIcon;
  PangoFontDescription* FFont;
  PangoFontDescription* FBold;
  // Layouts made since the last Open, released by ClearLayouts.
  std::vector<PangoLayout*> FLayouts;
  std::uint8_t FMode = cvmInheritance;
  // From a parent's IDT to its direct descendants, in the order the declaration gives them.
  std::unordered_map<std::int32_t, std::vector<const TType*>> FChildren;
  std::vector<const TType*> FTop;
  std::vector<std::string> FFolders;
  std::unordered_map<std::string, std::size_t> FFolderIndex;
  // Parallel to FFolders: the same index names a task and lists its classes.
  std::vector<std::vector<const TType*>> FFolderClasses;
  std::vector<std::int32_t> FExpanded;  // IDTs; a task folder as -(its index + 1)
  std::int32_t FSelected = 0;
  std::vector<TRow> FAttrRows, FRelationRows;
};

// Accepts a whole decimal number within the bounds, both included; otherwise it prints the usage
// and exits with code 2.
int ParseCount(const char* text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // Covers text without digits and trailing characters such as "12x". A value too large for long
  // is clamped by strtol and then fails the range test.
  if (end == text || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "om_browser_bench: %s is not a count from %d to %d\n\n%s", text, low,
                 high, kUsage);
    std::exit(2);
  }
  return static_cast<int>(value);
}

struct TStepFigures {
  std::vector<double> Ours, Peer, Ratio;
  // Takes both times of one round, so that the ratio compares runs made close together: 30 ms
  // against 10 ms adds 3.0. The median of these ratios need not equal the ratio of the two
  // medians.
  void Add(double ours, double peer) {
    Ours.push_back(ours);
    Peer.push_back(peer);
    Ratio.push_back(ours / peer);
  }
};

// Prints a step's figures and judges its aim; whether it was met.
bool Report(const char* step, const TStepFigures& f) {
  const TWindowFigures ours = Summarize(f.Ours), peer = Summarize(f.Peer);
  const TWindowFigures ratio = Summarize(f.Ratio);
  std::printf("%s\n", step);
  std::printf("  browser                    %s ms\n", FormatFigures(ours, 2).c_str());
  std::printf("  cairo and pango directly   %s ms\n", FormatFigures(peer, 2).c_str());
  std::printf("  ratio, round by round      %s\n", FormatFigures(ratio, 2).c_str());
  // Both limits must hold and both are inclusive: a ratio of 2.5 at 210 ms misses the aim.
  const bool met = ratio.Median <= kAimRatio && ours.Median <= kAimMs;
  char aim[160];
  std::snprintf(aim, sizeof aim, "%s within %.0fx the peer's and %.0f ms", step, kAimRatio,
                kAimMs);
  kr::bench::PrintAim(met, aim, "%.2fx, %.2f ms", ratio.Median, ours.Median);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the argument loop, which would reject --help as unknown.
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int rounds = 10, classes = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without its value, fails the second condition and ends in the error
    // branch. The value is consumed by the increment of i, and each option passes its own lower
    // bound.
    if ((arg == "--rounds" || arg == "--classes") && i + 1 < argc) {
      (arg == "--rounds" ? rounds : classes) =
          ParseCount(argv[++i], arg == "--rounds" ? 1 : kTopClasses, 100000);
    } else {
      std::fprintf(stderr, "om_browser_bench: unknown or incomplete argument %s\n\n%s", argv[i],
                   kUsage);
      return 2;
    }
  }

  const auto built = Clock::now();
  TEngine engine(classes);
  const double buildMs = Ms(built);
  TPeer peer;

  // The places of the browser's parts, from a browser opened once (and the warm-up of both).
  TPlaces places;
  {
    // This first opening's time is thrown away.
    double ms = 0;
    TOMBrowserDialog* browser = OpenBrowser(engine, cvmInheritance, &ms);
    // The lists must be filled and shown before their places are taken.
    ChooseFirstClass(engine, *browser);
    places = CollectPlaces(*browser);
    // Deleting the browser and running the engine afterwards lets the closing settle, so that it
    // does not spill into the next measured step.
    delete browser;
    TEngine::Run();
  }
  const TDeclaration& decl = *OMGlobal().Declaration();

  TStepFigures open[2], choose[2], whole[2], change;
  const std::uint8_t modes[2] = {cvmInheritance, cvmTasks};
  // One round more than asked for: round 0 warms up both sides and is not recorded, so the default
  // of 10 leaves 10 samples per grouping.
  for (int round = 0; round < rounds + 1; ++round) {
    for (int m = 0; m < 2; ++m) {
      const std::uint8_t mode = modes[m], other = modes[1 - m];
      double openMs = 0;
      TOMBrowserDialog* browser = OpenBrowser(engine, mode, &openMs);
      // Compared before any branch is expanded, with an extra, untimed walk by the peer. A
      // mismatch would mean that the two sides draw different trees.
      if (round == 0) {
        const int top = browser->ClassTree()->Items()->Count();
        peer.Open(decl, places, mode);
        FormBenchCheck(top == peer.TopRows(), "the peer's top rows (" + std::to_string(peer.TopRows()) +
                                         ") differ from the browser's (" +
                                         std::to_string(top) + ")");
      }
      const double chooseMs = ChooseFirstClass(engine, *browser);
      // The mode's number is used directly as the index in the combo box; the check below confirms
      // that this picked the intended grouping.
      const double switchMs = ToFrame(engine, [&] {
        browser->ModeCombo()->SetItemIndex(other);
      });
      FormBenchCheck(browser->ClassViewMode() == other, "the grouping did not switch");
      delete browser;
      TEngine::Run();

      // The peer repeats the browser's three steps in the same order, each timed alone. The order
      // matters, since ChooseClass marks branches in the rows that Open has walked.
      auto t0 = Clock::now();
      peer.Open(decl, places, mode);
      const double peerOpen = Ms(t0);
      t0 = Clock::now();
      peer.ChooseClass(decl, places, engine.ClassIDTs[0]);
      const double peerChoose = Ms(t0);
      t0 = Clock::now();
      peer.Switch(decl, places, other);
      const double peerSwitch = Ms(t0);
      if (round == 0) continue;  // the warm-up round
      open[m].Add(openMs, peerOpen);
      choose[m].Add(chooseMs, peerChoose);
      // Adds the two steps of one round before dividing: 60 + 20 ms against 25 + 15 ms gives a
      // ratio of 2. The aim for opening is judged on this sum.
      whole[m].Add(openMs + chooseMs, peerOpen + peerChoose);
      // Switches in both directions go into one set, so it holds two samples per recorded round.
      change.Add(switchMs, peerSwitch);
    }
  }

  std::printf("om_browser_bench: %d classes (model made and session started in %.0f ms), "
              "%d rounds per grouping, screen %dx%d, browser %dx%d\n",
              classes, buildMs, rounds, kScreenW, kScreenH, places.Window.Width(),
              places.Window.Height());
  std::printf("(the machine may be shared: compare the two within one run)\n");
  const char* names[2] = {"grouping 0 \"Наследование\"", "grouping 2 \"Задачи\""};
  bool met = true;
  for (int m = 0; m < 2; ++m) {
    // Converted for printing, as NewLayout does for the peer's texts.
    const std::string name = plat::AnsiToUtf8(names[m]);
    std::printf("%s: the action to the first frame %s ms (peer %s), the first class to its "
                "frame %s ms (peer %s)\n",
                name.c_str(), FormatFigures(Summarize(open[m].Ours), 2).c_str(),
                FormatFigures(Summarize(open[m].Peer), 2).c_str(),
                FormatFigures(Summarize(choose[m].Ours), 2).c_str(),
                FormatFigures(Summarize(choose[m].Peer), 2).c_str());
    // Report stands to the left of the &&, so its figures are printed even when an earlier aim was
    // missed.
    met = Report(("open with the first class's lists and forms, " + name).c_str(), whole[m]) &&
          met;
  }
  met = Report("grouping switch", change) && met;
  return 0;
}
