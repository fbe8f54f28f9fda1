// The designed form the drag and undo benches share: 500 entities (labels, panels, shapes and
// text fields in turn, 25 to a row) on an object form's window of 1280 x 800, the class and
// object its card opens over, and the peer that draws the same entities with cairo and pango.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/form_bench_engine.h"
#include "components/attr/dp_attr.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "data/actions/om_actions.h"
#include "data/facade/om_forms.h"
#include "data/transactions/transaction_engine.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/shape.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/panel.h"

namespace kr::bench {

constexpr int kScreenW = 1280, kScreenH = 800;
constexpr int kEntities = 500, kColumns = 25;
constexpr int kCellW = 50, kCellH = 36, kEntityW = 40, kEntityH = 24;
constexpr int kGrid = 5, kFrameMargin = 4;

// The place of entity i in the form: its cell of the 25-column grid.
inline plat::TRect CellBounds(int i) {
  const int x = 5 + (i % kColumns) * kCellW, y = 5 + (i / kColumns) * kCellH;
  return plat::Bounds(x, y, kEntityW, kEntityH);
}

// The text of entity i: labels (every fourth, from the first) are named after their number.
inline std::string EntityText(int i) {
  return i % 4 == 0 ? "Метка " + std::to_string(i) : std::string();
}

// A class with a name attribute and one object, and the class's object form.
struct TDesignFormCard {
  std::int32_t Class = 0, Name = 0;
  TObjId Object = 0;
  std::unique_ptr<TOMFormAddr> Card;

  // Makes the data in a local designer's start and stops it; store: the form store the card
  // goes to (0 the designers', 1 the users').
  void Make(int store) {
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
      FormBenchCheck(QCreateObject(type, &Object), "create");
      FormBenchCheck(QSetStrValue(Name, 0, "Объект"), "a name");
      block.End(true);
    }
    OMGlobal().Open(store, {});
    TOMType* type = OMGlobal().TypeByIDT(Class);
    FormBenchCheck(type != nullptr, "the class is not in the object model");
    Card = CreateTypeForm(*type, "Карточка объекта", ftClass, fkObject);
    FormBenchCheck(Card != nullptr, "the card is not made");
    OMGlobal().Close();
    DataStarter().Stop();
  }

  // The card through the session's form-open request, as a user opens an object form.
  TDesignForm* Open(TClientSession& session) const {
    TFormLoadParams request;
    request.SetValue(Card->Clone());
    session.RegisterForm(request);
    return dynamic_cast<TDesignForm*>(request.Entity);
  }

  // The 500 entities made on the open card, each in its cell and shown; their panels in order.
  std::vector<TKRCustomPanel*> AddEntities(TDesignForm* form) const {
    std::vector<TKRCustomPanel*> controls;
    for (int i = 0; i < kEntities; ++i) {
      TScenarioEntity* entity = nullptr;
      switch (i % 4) {
        case 0: entity = new TDecorLabel(form); break;
        case 1: entity = new TDecorPanel(form); break;
        case 2: entity = new TDecorShape(form); break;
        default: {
          auto* field = new TDEditField(form);
          field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Class, Name, 0)));
          entity = field;
          break;
        }
      }
      entity->SetParentEntity(form);
      entity->SetDataSource(form->DataSource());
      entity->BuildView();
      if (auto* label = dynamic_cast<TDecorLabel*>(entity)) label->SetText(EntityText(i));
      auto* control = dynamic_cast<TKRCustomPanel*>(entity->GetControl());
      FormBenchCheck(control != nullptr, "an entity without a panel");
      const plat::TRect r = CellBounds(i);
      control->SetBounds(r.Left, r.Top, r.Width(), r.Height());
      entity->ShowView();
      controls.push_back(control);
    }
    return controls;
  }
};

// One entity as the peer draws it: its kind (0 label, 1 panel, 2 shape, 3 text field), its
// screen rectangle and its text.
struct TPeerItem {
  int Kind = 0;
  plat::TRect Rect;
  PangoLayout* Text = nullptr;
};

// The entities drawn with cairo and pango directly on a 1280 x 800 surface.
class TPeer {
 public:
  TPeer() {
    FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kScreenW, kScreenH);
    FCr = cairo_create(FSurface);
    FFont = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(FFont, 11 * PANGO_SCALE);
  }
  ~TPeer() {
    Clear();
    pango_font_description_free(FFont);
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }
  TPeer(const TPeer&) = delete;
  TPeer& operator=(const TPeer&) = delete;

  void Add(int kind, const plat::TRect& rect, const std::string& ansi) {
    TPeerItem item{kind, rect, nullptr};
    if (!ansi.empty()) {
      item.Text = pango_cairo_create_layout(FCr);
      pango_layout_set_font_description(item.Text, FFont);
      const std::string utf8 = plat::AnsiToUtf8(ansi);
      pango_layout_set_text(item.Text, utf8.data(), static_cast<int>(utf8.size()));
    }
    FItems.push_back(item);
  }
  void Move(std::size_t index, int dx, int dy) {
    FItems[index].Rect = FItems[index].Rect.Offset(dx, dy);
  }
  void Clear() {
    for (TPeerItem& item : FItems) {
      if (item.Text) g_object_unref(item.Text);
    }
    FItems.clear();
  }
  // Draws the frame over the region: background, the entities it touches, the frames of the
  // selected ones.
  void Draw(const std::vector<plat::TRect>& region, const std::vector<std::size_t>& selected) {
    cairo_save(FCr);
    for (const plat::TRect& r : region) {
      cairo_rectangle(FCr, r.Left, r.Top, r.Width(), r.Height());
    }
    cairo_clip(FCr);
    cairo_set_source_rgb(FCr, 0.94, 0.94, 0.94);
    cairo_paint(FCr);
    const auto touches = [&region](const plat::TRect& r) {
      for (const plat::TRect& d : region) {
        if (!plat::IntersectRect(r, d).IsEmpty()) return true;
      }
      return false;
    };
    for (const TPeerItem& item : FItems) {
      if (touches(item.Rect)) DrawItem(item);
    }
    cairo_set_source_rgb(FCr, 0, 1, 0);
    for (std::size_t index : selected) {
      const plat::TRect r = FItems[index].Rect;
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
    const plat::TRect& r = item.Rect;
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

}  // namespace kr::bench
