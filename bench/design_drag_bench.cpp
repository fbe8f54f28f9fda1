// A designed form of 500 entities with 50 of them selected and dragged by the mouse in design
// mode, frame by frame, against cairo and pango drawing the same frames over the same damaged
// regions; what it measures and its aims: kUsage below.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/form_bench_engine.h"
#include "components/attr/dp_attr.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "data/data_starter_config.h"
#include "data/facade/om_forms.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/client/cl_data_source.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/shape.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "platform/gui/screen.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/controls/panel.h"
#include "ui/controls/size_editor.h"
#include "ui/extctrls/ext_ctrls.h"

namespace {

using namespace kr;
using kr::bench::FormatFigures;
using kr::bench::Summarize;
using plat::TRect;
using plat::TSize;
using Clock = std::chrono::steady_clock;

constexpr char kUsage[] = R"(Usage: design_drag_bench [--help] [--rounds N]

A form of 500 entities (labels, panels, shapes and text fields in turn, 25 to a row) on an
object form's window of 1280 x 800, opened by a local session on the headless back end and
switched to design mode; every tenth entity is selected (50, each with its sizing frame). Each
round the first selected control is dragged by synthetic mouse moves in steps of the design
grid (5 pixels), 8 steps, one frame each (the messages run, the screen composed), then
released: the drop moves the whole selection. The control library's layout counter gives the
controls laid out per frame; the screen's painted region gives the area repainted.

The peer: a program that draws the same frame with cairo and pango directly on a 1280 x 800
surface over the same damaged region: for a drag step the outline's bands, for the drop the
region the form repainted; in it the background, every entity the region touches (a label's
text, a panel's sunken frame, a shape's rounded box, a text field's box and text) and the
selected controls' frames.

Options:
  -h, --help        print this text and exit
  --rounds N        rounds of the drag (default 20)

Environment:
  KR_BENCH_DIR      where the data folder is made (default: the temporary folder)

Aims:
  a frame (a step, the drop) within 1.5x the peer's and within 16 ms;
  at most the 50 moved controls laid out per frame;
  the repainted area inside the union of the moved controls' old and new bounds with their
  frames.
)";

constexpr int kScreenW = 1280, kScreenH = 800;
constexpr int kEntities = 500, kColumns = 25, kEvery = 10, kSelected = kEntities / kEvery;
constexpr int kCellW = 50, kCellH = 36, kEntityW = 40, kEntityH = 24;
constexpr int kSteps = 8, kGrid = 5, kFrameMargin = 4;

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
void Check(bool ok, const std::string& what) { bench::FormBenchCheck(ok, what); }

TRect CellBounds(int i) {
  const int x = 5 + (i % kColumns) * kCellW, y = 5 + (i / kColumns) * kCellH;
  return plat::Bounds(x, y, kEntityW, kEntityH);
}

// A data folder for the run, a class with a name attribute and one object, its object form in
// the users' store, and a local user's session with the designer's classes registered.
class TEngine : public bench::TFormBenchEngine {
 public:
  TEngine()
      : TFormBenchEngine(
            "design_drag_bench",
            [](const std::string& root) { return test::DataStarterConfigText(root, ""); },
            TSize{kScreenW, kScreenH}) {
    plat::TEngineComposition::UpTo(DesignerModule()).RegisterClasses();
    MakeData();
    StartSession();
  }

  TDesignForm* OpenCard() {
    TFormLoadParams request;
    request.SetValue(Card->Clone());
    Session()->RegisterForm(request);
    return dynamic_cast<TDesignForm*>(request.Entity);
  }

  std::int32_t Class = 0, Name = 0;
  TObjId Object = 0;
  std::unique_ptr<TOMFormAddr> Card;

 private:
  void MakeData() {
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    TMetaConstructor& mc = *GetCurrentMetaConstructor();
    mc.BeginAlteration();
    Class = mc.CreateType("Объект", tkClass, 31)->IDT;
    Name = mc.CreateAttr(Class, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    mc.EndAlteration(true);
    mc.WaitForSave();
    PCellTree record = TomDeclarationKeeper::SaveToRecord(*mc.GetDeclaration());
    QApplyNewMeta(GlobalTransactionEngine(), record);
    FreeCellAndNil(record);
    {
      TTransactionBlocks& blocks = GlobalTransactionEngine();
      const TType& type = *blocks.CurrentDeclaration()->TypeByIDT(Class);
      TWriteBlock block(blocks);
      Check(QCreateObject(type, &Object), "create");
      Check(QSetStrValue(Name, 0, "Объект"), "a name");
      block.End(true);
    }
    OMGlobal().Open(1, {});
    TOMType* type = OMGlobal().TypeByIDT(Class);
    Check(type != nullptr, "the class is not in the object model");
    Card = CreateTypeForm(*type, "Карточка объекта", ftClass, fkObject);
    Check(Card != nullptr, "the card is not made");
    OMGlobal().Close();
    DataStarter().Stop();
  }
};

// One entity as the peer draws it: its kind (0 label, 1 panel, 2 shape, 3 text field), its
// screen rectangle and its text.
struct TPeerItem {
  int Kind = 0;
  TRect Rect;
  PangoLayout* Text = nullptr;
};

class TPeer {
 public:
  TPeer() {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
    FCr = cairo_create(FSurface);
    FFont = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
  }
  ~TPeer() {
    for (TPeerItem& item : FItems) {
      if (item.Text) g_object_unref(item.Text);
    }
    pango_font_description_free(FFont);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }
  void Add(int kind, const TRect& rect, const std::string& ansi) {
    TPeerItem item{kind, rect, nullptr};
    if (!ansi.empty()) {
      item.Text = pango_cairo_create_layout(FCr);
      pango_layout_set_font_description(item.Text, FFont);
      const std::string utf8 = plat::AnsiToUtf8(ansi);
      pango_layout_set_text(item.Text, utf8.data(), static_cast<int>(utf8.size()));
    }
    FItems.push_back(item);
  }
  void Move(std::size_t index, int dx, int dy) { FItems[index].Rect = FItems[index].Rect.Offset(dx, dy); }
  // Draws the frame over the region: background, the entities it touches, the frames of the
  // selected ones.
  void Draw(const std::vector<TRect>& region, const std::vector<std::size_t>& selected) {
    cairo_save(FCr);
    for (const TRect& r : region) cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
    cairo_clip(FCr);
    cairo_set_source_rgb(FCr, 0.94, 0.94, 0.94);
    cairo_paint(FCr);
    const auto touches = [&region](const TRect& r) {
      for (const TRect& d : region) {
        if (!plat::IntersectRect(r, d).IsEmpty()) return true;
      }
      return false;
    };
    for (const TPeerItem& item : FItems) {
      if (touches(item.Rect)) DrawItem(item);
    }
    cairo_set_source_rgb(FCr, 0, 1, 0);
    for (std::size_t index : selected) {
      const TRect r = FItems[index].Rect;
      if (!touches(r.Inflate(kFrameMargin, kFrameMargin))) continue;
      for (int corner = 0; corner < 4; ++corner) {
        const int x = corner % 2 ? r.Right - kFrameMargin : r.Left - kFrameMargin;
        const int y = corner / 2 ? r.Bottom - kFrameMargin : r.Top - kFrameMargin;
        cairo_rectangle(FCr, x, y, 2 * kFrameMargin, 2 * kFrameMargin);
      }
      cairo_fill(FCr);
    }
    cairo_restore(FCr);
    cairo_surface_flush(FSurface);
  }

 private:
  void DrawItem(const TPeerItem& item) {
    const TRect& r = item.Rect;
    switch (item.Kind) {
      case 1:  // a sunken panel
        cairo_set_source_rgb(FCr, 0.5, 0.5, 0.5);
        cairo_rectangle(FCr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
        cairo_stroke(FCr);
        break;
      case 2: {  // a shape: a rounded box
        const double x = r.Left + 0.5, y = r.Top + 0.5, w = r.Width() - 1, h = r.Height() - 1;
        const double rad = 4;
        cairo_new_sub_path(FCr);
        cairo_arc(FCr, x + w - rad, y + rad, rad, -G_PI / 2, 0);
        cairo_arc(FCr, x + w - rad, y + h - rad, rad, 0, G_PI / 2);
        cairo_arc(FCr, x + rad, y + h - rad, rad, G_PI / 2, G_PI);
        cairo_arc(FCr, x + rad, y + rad, rad, G_PI, 3 * G_PI / 2);
        cairo_close_path(FCr);
        cairo_set_source_rgb(FCr, 1, 1, 1);
        cairo_fill_preserve(FCr);
        cairo_set_source_rgb(FCr, 0, 0, 0);
        cairo_stroke(FCr);
        break;
      }
      case 3:  // a text field's box
        cairo_set_source_rgb(FCr, 1, 1, 1);
        cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
        cairo_fill(FCr);
        cairo_set_source_rgb(FCr, 0.6, 0.6, 0.6);
        cairo_rectangle(FCr, r.Left + 0.5, r.Top + 0.5, r.Width() - 1, r.Height() - 1);
        cairo_stroke(FCr);
        break;
      default:
        break;
    }
    if (item.Text) {
      cairo_save(FCr);
      cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
      cairo_clip(FCr);
      cairo_set_source_rgb(FCr, 0, 0, 0);
      cairo_move_to(FCr, r.Left + 2, r.Top + 2);
      pango_cairo_show_layout(FCr, item.Text);
      cairo_restore(FCr);
    }
  }

  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCr = nullptr;
  PangoFontDescription* FFont = nullptr;
  std::vector<TPeerItem> FItems;
};

// The three bands of the outline (drawn three nested focus rectangles deep) around a screen
// rectangle.
void AddOutline(std::vector<TRect>& region, const TRect& r) {
  region.push_back({r.Left, r.Top, r.Right, r.Top + 3});
  region.push_back({r.Left, r.Bottom - 3, r.Right, r.Bottom});
  region.push_back({r.Left, r.Top, r.Left + 3, r.Bottom});
  region.push_back({r.Right - 3, r.Top, r.Right, r.Bottom});
}

struct TFigures {
  std::vector<double> Form, Peer, Ratio;
  std::uint64_t PlacedMax = 0;
  double AreaMax = 0;  // pixels repainted in one frame
  bool Inside = true;
};

void PrintFigures(const char* name, const TFigures& f) {
  std::printf("  %-6s form %s ms, peer %s ms, ratio %s; laid out at most %llu, repainted at "
              "most %.0f px\n",
              name, FormatFigures(Summarize(f.Form), 3).c_str(),
              FormatFigures(Summarize(f.Peer), 3).c_str(),
              FormatFigures(Summarize(f.Ratio), 2).c_str(),
              static_cast<unsigned long long>(f.PlacedMax), f.AreaMax);
}

double Area(const plat::TRegion& region) {
  double area = 0;
  for (const TRect& r : region.Rects()) area += static_cast<double>(r.Width()) * r.Height();
  return area;
}

}  // namespace

int main(int argc, char** argv) {
  using TRect = kr::plat::TRect;
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int rounds = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "%s: unknown argument %s\n\n", argv[0], argv[i]);
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  auto engine = std::make_unique<TEngine>();
  TDesignForm* form = engine->OpenCard();
  Check(form != nullptr && form->Window() != nullptr, "the card does not open");
  form->Window()->SetBounds(0, 0, kScreenW, kScreenH);
  auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
  Check(source != nullptr, "the card has no client source");
  source->GoToObject(TOMDObjAddr::CreateByID(engine->Object).get());
  std::vector<TKRCustomPanel*> controls;
  for (int i = 0; i < kEntities; ++i) {
    TScenarioEntity* entity = nullptr;
    switch (i % 4) {
      case 0: entity = new TDecorLabel(form); break;
      case 1: entity = new TDecorPanel(form); break;
      case 2: entity = new TDecorShape(form); break;
      default: {
        auto* field = new TDEditField(form);
        field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(engine->Class, engine->Name, 0)));
        entity = field;
        break;
      }
    }
    entity->SetParentEntity(form);
    entity->SetDataSource(form->DataSource());
    entity->BuildView();
    if (auto* label = dynamic_cast<TDecorLabel*>(entity)) label->SetText("Метка " + std::to_string(i));
    auto* control = dynamic_cast<TKRCustomPanel*>(entity->GetControl());
    Check(control != nullptr, "an entity without a panel");
    const TRect r = CellBounds(i);
    control->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    entity->ShowView();
    controls.push_back(control);
  }
  TEngine::Run();
  engine->Session()->SetEditMode(true);
  TEngine::Run();
  plat::TScreen& screen = plat::Application().Screen();

  TPeer peer;
  for (int i = 0; i < kEntities; ++i) {
    TKRCustomPanel* c = controls[static_cast<std::size_t>(i)];
    const plat::TPoint at = c->ClientToScreen({0, 0});
    std::string text;
    if (auto* image = dynamic_cast<TKRCustomImagePanel*>(c)) text = image->Text().Text();
    peer.Add(i % 4, plat::Bounds(at.X, at.Y, c->Width(), c->Height()), text);
  }
  std::vector<std::size_t> selected;
  for (int i = 0; i < kEntities; i += kEvery) {
    AttachSizeEditor(controls[static_cast<std::size_t>(i)], selected.empty());
    selected.push_back(static_cast<std::size_t>(i));
  }
  Check(SizeEditors().Count() == kSelected, "the selection holds " +
        std::to_string(SizeEditors().Count()) + " frames");
  TEngine::Run();
  screen.PaintAndCompose();
  peer.Draw({plat::TRect{0, 0, kScreenW, kScreenH}}, selected);

  TFigures steps, drops;
  // Every round drags down and right, then the next one back, so the form stays in its place.
  for (int round = -1; round < rounds; ++round) {
    const int sign = (round + 1) % 2 == 0 ? 1 : -1;
    TKRCustomPanel* lead = controls[0];
    TSizeEditor* frame = lead->SizeEditor();
    Check(frame != nullptr, "the first selected control has no frame");
    std::vector<TRect> before;
    for (std::size_t index : selected) before.push_back(controls[index]->BoundsRect());
    const plat::TPoint start = lead->ClientToScreen({10, 10});
    const plat::TPoint origin = lead->Parent()->ClientToScreen({0, 0});
    frame->BeginDrag(edMove, frame->ScreenToClient(start));
    Check(frame->Dragging(), "the drag did not start");
    TRect outline = before[0].Offset(origin.X, origin.Y);
    for (int step = 1; step <= kSteps; ++step) {
      const int d = sign * kGrid * step;
      const std::uint64_t placed = LayoutCounters().Placed;
      screen.ResetPainted();
      auto t0 = Clock::now();
      engine->Backend->MouseMove({start.X + d, start.Y + d});
      TEngine::Run();
      screen.PaintAndCompose();
      const double ms = Ms(t0);
      const TRect next = before[0].Offset(origin.X + d, origin.Y + d);
      std::vector<TRect> damage;
      AddOutline(damage, outline);
      AddOutline(damage, next);
      outline = next;
      t0 = Clock::now();
      peer.Draw(damage, selected);
      const double peerMs = Ms(t0);
      if (round < 0) continue;
      steps.Form.push_back(ms);
      steps.Peer.push_back(peerMs);
      steps.Ratio.push_back(ms / peerMs);
      steps.PlacedMax = std::max(steps.PlacedMax, LayoutCounters().Placed - placed);
      steps.AreaMax = std::max(steps.AreaMax, Area(screen.Painted()));
      steps.Inside = steps.Inside && screen.Painted().IsEmpty();
    }
    const int d = sign * kGrid * kSteps;
    const std::uint64_t placed = LayoutCounters().Placed;
    screen.ResetPainted();
    auto t0 = Clock::now();
    engine->Backend->MouseUp({start.X + d, start.Y + d});
    TEngine::Run();
    screen.PaintAndCompose();
    const double ms = Ms(t0);
    plat::TRegion allowed;
    for (std::size_t k = 0; k < selected.size(); ++k) {
      const TRect moved = before[k].Offset(d, d);
      const TRect now = controls[selected[k]]->BoundsRect();
      Check(now == moved, "selected control " + std::to_string(selected[k]) + " is at " +
                              std::to_string(now.Left) + "," + std::to_string(now.Top) +
                              ", not at " + std::to_string(moved.Left) + "," +
                              std::to_string(moved.Top));
      allowed.Union(before[k].Inflate(kFrameMargin, kFrameMargin).Offset(origin.X, origin.Y));
      allowed.Union(moved.Inflate(kFrameMargin, kFrameMargin).Offset(origin.X, origin.Y));
      peer.Move(selected[k], d, d);
    }
    const std::vector<TRect> damage = screen.Painted().Rects();
    t0 = Clock::now();
    peer.Draw(damage, selected);
    const double peerMs = Ms(t0);
    if (round < 0) continue;
    plat::TRegion outside = screen.Painted();
    for (const TRect& r : allowed.Rects()) outside.Subtract(r);
    drops.Form.push_back(ms);
    drops.Peer.push_back(peerMs);
    drops.Ratio.push_back(ms / peerMs);
    drops.PlacedMax = std::max(drops.PlacedMax, LayoutCounters().Placed - placed);
    drops.AreaMax = std::max(drops.AreaMax, Area(screen.Painted()));
    drops.Inside = drops.Inside && outside.IsEmpty();
  }

  std::printf("form of %d entities (labels, panels, shapes, text fields), %d x %d, %d selected, "
              "dragged %d grid steps a round, %d rounds\n",
              kEntities, kScreenW, kScreenH, kSelected, kSteps, rounds);
  std::printf("ms per frame, median (spread over frames):\n");
  PrintFigures("step", steps);
  PrintFigures("drop", drops);
  for (const auto& [name, f] : {std::pair<const char*, const TFigures*>{"step", &steps},
                                {"drop", &drops}}) {
    const double ratio = Summarize(f->Ratio).Median;
    const double median = Summarize(f->Form).Median;
    std::string aim = std::string("a ") + name + " frame within 1.5x the peer";
    kr::bench::PrintAim(ratio <= 1.5, aim.c_str(), "%.2fx", ratio);
    aim = std::string("a ") + name + " frame within 16 ms";
    kr::bench::PrintAim(median <= 16.0, aim.c_str(), "%.3f ms", median);
    aim = std::string("a ") + name + " lays out at most the 50 moved controls";
    kr::bench::PrintAim(f->PlacedMax <= kSelected, aim.c_str(), "%llu controls",
                        static_cast<unsigned long long>(f->PlacedMax));
    aim = std::string("a ") + name + " repaints inside the moved controls' old and new bounds";
    kr::bench::PrintAim(f->Inside, aim.c_str(), "%s", f->Inside ? "inside" : "outside");
  }
  SizeEditors().Clear();
  engine->Session()->SetEditMode(false);
  FreeEntity(form);
  TEngine::Run();
  engine.reset();
  return 0;
}
