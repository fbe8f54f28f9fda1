// A designed form of 500 entities with 50 of them selected and dragged by the mouse in design
// mode, frame by frame, against cairo and pango drawing the same frames over the same damaged
// regions; what it measures and its aims: kUsage below.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/design_form_bench.h"
#include "bench/form_bench_engine.h"
#include "components/design/design_forms.h"
#include "data/data_starter_config.h"
#include "datasources/client/cl_data_source.h"
#include "designer/designer_module.h"
#include "metadata/addr/om_addr.h"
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
using namespace kr::bench;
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

// Indices 0, 10, 20 and so on alternate between i % 4 == 0 and i % 4 == 2, so the selection is
// made of 25 labels and 25 shapes, with no panels or text fields.
constexpr int kEvery = 10, kSelected = kEntities / kEvery;
constexpr int kSteps = 8;

double Ms(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
void Check(bool ok, const std::string& what) { bench::FormBenchCheck(ok, what); }

// A data folder for the run, a class with a name attribute and one object, its object form in
// the users' store, and a local user's session with the designer's classes registered.
class TEngine : public bench::TFormBenchEngine {
 public:
  // The order matters: the designer's classes are registered first, then Data.Make starts and
  // stops its own local run to create the class, object and card, and only then does the session
  // start over that data.
  TEngine()
      : TFormBenchEngine(
            "design_drag_bench",
            [](const std::string& root) { return test::DataStarterConfigText(root, ""); },
            TSize{kScreenW, kScreenH}) {
    plat::TEngineComposition::UpTo(DesignerModule()).RegisterClasses();
    Data.Make(1);
    StartSession();
  }

  TDesignForm* OpenCard() { return Data.Open(*Session()); }

  bench::TDesignFormCard Data;
};

// The three bands of the outline (drawn three nested focus rectangles deep) around a screen
// rectangle.
void AddOutline(std::vector<TRect>& region, const TRect& r) {
  // The bands overlap in the 3 x 3 corners. That is harmless to the peer, which joins all the
  // rectangles into one clip path.
  region.push_back({r.Left, r.Top, r.Right, r.Top + 3});
  region.push_back({r.Left, r.Bottom - 3, r.Right, r.Bottom});
  region.push_back({r.Left, r.Top, r.Left + 3, r.Bottom});
  region.push_back({r.Right - 3, r.Top, r.Right, r.Bottom});
}

// Form, Peer and Ratio get one entry per measured frame, in step with each other. The ratio is
// taken frame by frame, so its median need not equal the quotient of the two medians.
struct TFigures {
  std::vector<double> Form, Peer, Ratio;
  std::uint64_t PlacedMax = 0;
  double AreaMax = 0;  // pixels repainted in one frame
  // Combined with AND over the measured frames, so one frame that fails the test keeps it false
  // for the rest of the run.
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

// Sums the rectangles one by one, which gives the true area as long as they do not overlap. The
// width is widened to double before the multiplication.
double Area(const plat::TRegion& region) {
  double area = 0;
  for (const TRect& r : region.Rects()) area += static_cast<double>(r.Width()) * r.Height();
  return area;
}

}  // namespace

int main(int argc, char** argv) {
  using TRect = kr::plat::TRect;
  // Has to come before the loop below, which knows only --rounds and would reject --help as an
  // unknown argument.
  kr::bench::AnswerHelp(argc, argv, kUsage);
  int rounds = 20;
  for (int i = 1; i < argc; ++i) {
    // A trailing --rounds with no value falls to the else branch and ends the program with code 2.
    if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so "abc", 0 and -5 all run one round.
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
  source->GoToObject(TOMDObjAddr::CreateByID(engine->Data.Object).get());
  // The result is in creation order: controls[i] is entity i. The peer's items and the selected
  // indices below depend on that numbering.
  const std::vector<TKRCustomPanel*> controls = engine->Data.AddEntities(form);
  TEngine::Run();
  engine->Session()->SetEditMode(true);
  TEngine::Run();
  plat::TScreen& screen = plat::Application().Screen();

  TPeer peer;
  for (int i = 0; i < kEntities; ++i) {
    TKRCustomPanel* c = controls[static_cast<std::size_t>(i)];
    // The peer draws on a surface the size of the screen, so it needs screen coordinates rather
    // than the control's place in its parent.
    const plat::TPoint at = c->ClientToScreen({0, 0});
    std::string text;
    // Controls that are not image panels keep an empty text, for which the peer makes no text
    // layout.
    if (auto* image = dynamic_cast<TKRCustomImagePanel*>(c)) text = image->Text().Text();
    // i % 4 repeats the order of kinds in AddEntities, so the peer's kind matches the entity
    // really made.
    peer.Add(i % 4, plat::Bounds(at.X, at.Y, c->Width(), c->Height()), text);
  }
  std::vector<std::size_t> selected;
  for (int i = 0; i < kEntities; i += kEvery) {
    // selected is still empty only for control 0, so the flag is true just for the control that is
    // dragged later; the push_back must stay after this call.
    AttachSizeEditor(controls[static_cast<std::size_t>(i)], selected.empty());
    selected.push_back(static_cast<std::size_t>(i));
  }
  Check(SizeEditors().Count() == kSelected, "the selection holds " +
        std::to_string(SizeEditors().Count()) + " frames");
  TEngine::Run();
  // An untimed full frame on both sides. Afterwards each holds the whole picture, and the timed
  // frames only have to update what changed.
  screen.PaintAndCompose();
  peer.Draw({plat::TRect{0, 0, kScreenW, kScreenH}}, selected);

  TFigures steps, drops;
  // Every round drags down and right, then the next one back, so the form stays in its place.
  for (int round = -1; round < rounds; ++round) {
    // Round -1 is a warm-up: it drags and is checked like the others, but its figures are dropped.
    // It gets sign 1, round 0 gets -1, round 1 gets 1, so the displacement is either 0 or 40
    // pixels.
    const int sign = (round + 1) % 2 == 0 ? 1 : -1;
    TKRCustomPanel* lead = controls[0];
    TSizeEditor* frame = lead->SizeEditor();
    Check(frame != nullptr, "the first selected control has no frame");
    std::vector<TRect> before;
    // Bounds relative to the parent, saved before the drag. They give the outline, the expected
    // places after the drop and the region it may repaint.
    for (std::size_t index : selected) before.push_back(controls[index]->BoundsRect());
    // Taken anew each round because the lead control has moved; (10, 10) lies inside its 40 x 24
    // box.
    const plat::TPoint start = lead->ClientToScreen({10, 10});
    // Added to parent-relative bounds below to turn them into screen rectangles.
    const plat::TPoint origin = lead->Parent()->ClientToScreen({0, 0});
    // The drag is started by a direct call instead of a mouse press; the moves and the release
    // then go through the back end.
    frame->BeginDrag(edMove, frame->ScreenToClient(start));
    Check(frame->Dragging(), "the drag did not start");
    TRect outline = before[0].Offset(origin.X, origin.Y);
    for (int step = 1; step <= kSteps; ++step) {
      // Measured from the start point, not from the previous step: on the way down, step 3 gives
      // 15 and step 8 gives 40.
      const int d = sign * kGrid * step;
      // The counter keeps running, so a frame's layouts are the difference from this reading. The
      // painted region is reset instead.
      const std::uint64_t placed = LayoutCounters().Placed;
      screen.ResetPainted();
      auto t0 = Clock::now();
      engine->Backend->MouseMove({start.X + d, start.Y + d});
      TEngine::Run();
      screen.PaintAndCompose();
      const double ms = Ms(t0);
      const TRect next = before[0].Offset(origin.X + d, origin.Y + d);
      std::vector<TRect> damage;
      // Old bands to erase and new ones to draw, eight rectangles in all. With the parent at the
      // screen's origin, the first step goes from (5, 5, 45, 29) to (10, 10, 50, 34).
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
      // Stricter than for the drop: the controls stay put until the release, so any painted area
      // in a step makes this false.
      steps.Inside = steps.Inside && screen.Painted().IsEmpty();
    }
    const int d = sign * kGrid * kSteps;
    const std::uint64_t placed = LayoutCounters().Placed;
    screen.ResetPainted();
    auto t0 = Clock::now();
    // Released at the point of the last step, so the drop itself adds no further distance.
    engine->Backend->MouseUp({start.X + d, start.Y + d});
    TEngine::Run();
    screen.PaintAndCompose();
    const double ms = Ms(t0);
    plat::TRegion allowed;
    for (std::size_t k = 0; k < selected.size(); ++k) {
      // Only the lead was dragged, yet every selected control must have shifted by exactly d.
      const TRect moved = before[k].Offset(d, d);
      const TRect now = controls[selected[k]]->BoundsRect();
      Check(now == moved, "selected control " + std::to_string(selected[k]) + " is at " +
                              std::to_string(now.Left) + "," + std::to_string(now.Top) +
                              ", not at " + std::to_string(moved.Left) + "," +
                              std::to_string(moved.Top));
      // The sizing frames reach 4 pixels beyond the control, so (5, 5, 45, 29) allows (1, 1, 49,
      // 33), and the same box shifted by d at the new place.
      allowed.Union(before[k].Inflate(kFrameMargin, kFrameMargin).Offset(origin.X, origin.Y));
      allowed.Union(moved.Inflate(kFrameMargin, kFrameMargin).Offset(origin.X, origin.Y));
      // Done before the peer draws the drop, and in the warm-up round too; otherwise its items
      // would no longer lie where the form's controls are.
      peer.Move(selected[k], d, d);
    }
    // The peer repaints exactly what the form repainted, so its turn can only come after the
    // form's frame.
    const std::vector<TRect> damage = screen.Painted().Rects();
    t0 = Clock::now();
    peer.Draw(damage, selected);
    const double peerMs = Ms(t0);
    if (round < 0) continue;
    // What remains of the painted region after taking away the allowed rectangles; empty means
    // that the drop stayed inside them.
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
    // The two time aims are judged by medians, so a single slow frame does not fail them, while
    // the layout and repaint aims cover every measured frame.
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
  // Taken down in reverse: the frames go while their controls still exist, then design mode, then
  // the form. The messages run once more before the engine is destroyed.
  SizeEditors().Clear();
  engine->Session()->SetEditMode(false);
  FreeEntity(form);
  TEngine::Run();
  engine.reset();
  return 0;
}
