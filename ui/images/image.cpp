#include "ui/images/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "platform/format.h"
#include "platform/gui/bitmap.h"
#include "script/units/om_image_store.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_stores.h"

namespace kr {

namespace {

constexpr const char* kBadFrameIndex = "Попытка установить недопустимый номер кадра";
constexpr const char* kNotImageCell = "Ячейка не является ресурсом изображения";
constexpr const char* kNotAddressCell = "Ячейка не является адресом изображения";
constexpr const char* kBadStorePrefix = "Неверный префикс хранилища в имени \"%s\"";

// Where the digest of the payload lies in a bitmap cell's data.
constexpr std::size_t kBitmapDigestOffset = 34;
constexpr std::size_t kBitmapHeaderSize = 50;

// The size of a stored image's header and of a part record without its cell.
constexpr std::size_t kImageHeaderSize = 16;
constexpr std::size_t kPartPlacementSize = 16;
constexpr std::size_t kCellHeaderSize = 4;

// Placement of a part by its layer number; layer 6 and later cover the whole area.
struct TPlacement {
  std::int32_t Left, Top, Right, Bottom;
};
constexpr TPlacement kLayerPlacements[] = {
    {0, 0, 1000, 1000},      // base
    {200, 200, 800, 800},    // centre overlay, drawn last
    {0, 0, 600, 600},        // top-left
    {400, 0, 1000, 600},     // top-right
    {400, 400, 1000, 1000},  // bottom-right
    {0, 400, 600, 1000},     // bottom-left
};

// The reader's own refusal of a stored image whose counts or sizes do not fit its bytes.
[[noreturn]] void RaiseDamagedImage(const void*, std::size_t offset, std::string_view reason) {
  throw EKRImage(plat::Format("Ячейка изображения повреждена (смещение %d): %s",
                        {static_cast<std::int64_t>(offset), reason}));
}

// The opacity the current draw has given each pixel of the visible window: the target's alpha
// where it was read, raised by every part blended over it. Drawing runs on the main thread only,
// so one record serves every draw; outside a draw it is inactive and blending leaves it alone.
struct TDrawCoverage {
  bool Active = false;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint8_t> Alpha;
};
TDrawCoverage& Coverage() {
  static TDrawCoverage coverage;
  return coverage;
}

// The bitmap that carries pixels between the target canvas and the work bitmap: the canvas's
// block transfer reads and writes its cairo surface, alpha byte included. Like the work bitmap
// it only grows.
plat::TBitmap& TransferBitmap(std::int32_t width, std::int32_t height) {
  static plat::TBitmap transfer;
  if (transfer.Width() < width || transfer.Height() < height) {
    transfer.SetSize(std::max(transfer.Width(), width), std::max(transfer.Height(), height));
  }
  return transfer;
}

std::int32_t PlacedEdge(std::int32_t edge, std::int32_t size) {
  const double value = static_cast<double>(edge) * size / 1000.0;
  return static_cast<std::int32_t>(std::clamp(std::trunc(value), -1e9, 1e9));
}

}  // namespace

// --- TImagePart ----------------------------------------------------------------------------

TImagePart::TImagePart(TKRImage* owner) : FOwner(owner) {}

TImagePart::~TImagePart() {
  ReleaseResized();
  if (FOpened) ImageMan().SourceMan().Release(FOpened);
}

void TImagePart::ReleaseResized() {
  if (FResized.empty()) return;
  TImageModifyMan& modifyMan = ImageMan().ModifyMan();
  for (TModifyRec*& record : FResized) {
    if (record) modifyMan.Release(record);
    record = nullptr;
  }
  FResized.clear();
}

bool TImagePart::IsEmpty() const {
  return !FSource.Source.Embedded && (FSource.Source.StoreIndex == 0 || FSource.Source.Name.empty());
}

void TImagePart::SetAddress(const TKRImageAddress& address) {
  TImageSource source;
  source.Source.StoreIndex = address.StoreIndex;
  source.Source.Name = address.Name;
  SetSource(source);
}

void TImagePart::LoadFromCell(PConstCell bitmapCell) {
  TImageSource source;
  source.Source.Embedded = true;
  SetSource(source, bitmapCell);
}

void TImagePart::SetSource(const TImageSource& source, PConstCell embeddedCell) {
  // The digest of an embedded cell is taken first, so that handing in the cell the part already
  // shows keeps its opened picture.
  TImageSource next = source;
  if (next.Source.Embedded) {
    if (!embeddedCell) throw EKRImage(kNotImageCell);
    if (next.Digest == std::array<std::uint8_t, 16>{}) {
      // Too short to hold a bitmap header: the bitmap's own reader says why.
      if (CellDataSize(embeddedCell) < kBitmapHeaderSize) {
        TKRBitmap::CreateFromCell(embeddedCell);
        throw EKRImage(kNotImageCell);
      }
      std::memcpy(next.Digest.data(), CellData(embeddedCell) + kBitmapDigestOffset, 16);
    }
  }
  if (next.Source.Embedded == FSource.Source.Embedded &&
      next.Source.StoreIndex == FSource.Source.StoreIndex && next.Digest == FSource.Digest &&
      next.Source.Name == FSource.Source.Name) {
    return;
  }
  ReleaseResized();
  if (FOpened) ImageMan().SourceMan().Release(FOpened);
  FOpened = nullptr;
  FSource = std::move(next);
  if (!FSource.Source.Embedded) return;
  // An embedded picture is decoded now; one that cannot be leaves the part empty.
  try {
    FOpened = ImageMan().SourceMan().Open(FSource, embeddedCell);
  } catch (...) {
    FSource = TImageSource{};
    FOpened = nullptr;
    throw;
  }
}

void TImagePart::OpenSource() {
  // Opened before its store could answer (early in the start): opened again once it can.
  // A picture written over in its store since is opened again too.
  if (FOpened &&
      (FOpened->Stale || ImageMan().SourceMan().Outdated(FOpened->Provisional, FSource))) {
    ReleaseResized();
    ImageMan().SourceMan().Release(FOpened);
    FOpened = nullptr;
  }
  if (FOpened || IsEmpty()) return;
  // An embedded source is always open while the part holds it (SetSource), so only store
  // addresses are opened here.
  if (FSource.Source.Embedded) return;
  FOpened = ImageMan().SourceMan().Open(FSource);
}

TKRBitmap* TImagePart::SourceBitmap() const { return FOpened ? FOpened->Bitmap.get() : nullptr; }

void TImagePart::Assign(const TImagePart& other) {
  PConstCell cell = nullptr;
  if (other.FSource.Source.Embedded) {
    if (TKRBitmap* bitmap = other.SourceBitmap()) cell = bitmap->GetCell();
  }
  SetSource(other.FSource, cell);
  Left = other.Left;
  Top = other.Top;
  Right = other.Right;
  Bottom = other.Bottom;
  SetFrame(other.FFrame);
}

void TImagePart::SetFrame(std::int32_t index) {
  if (index == FFrame) return;
  if (index < 0 || index >= BitmapInfo().FrameCount) throw EKRImage(kBadFrameIndex);
  FFrame = index;
}

TKRBitmapInfo TImagePart::BitmapInfo() {
  OpenSource();
  if (TKRBitmap* bitmap = SourceBitmap()) return bitmap->Info();
  return TKRBitmapInfo{};
}

TCellHolder TImagePart::SaveBitmapToCell() {
  OpenSource();
  TKRBitmap* bitmap = SourceBitmap();
  if (!bitmap) return nullptr;
  return bitmap->SaveToCell();
}

TKRBitmap* TImagePart::GetBitmap() {
  if (Modification.Value[5] == 0) {
    ReleaseResized();
    OpenSource();
    TKRBitmap* bitmap = SourceBitmap();
    if (!bitmap || FFrame >= bitmap->FrameCount()) return nullptr;
    bitmap->CurrentFrame = FFrame;
    return bitmap;
  }
  OpenSource();
  if (FFrame < 0) return nullptr;
  const auto frame = static_cast<std::size_t>(FFrame);
  if (FResized.size() <= frame) FResized.resize(frame + 1, nullptr);
  TImageModifyMan& modifyMan = ImageMan().ModifyMan();
  TModifyRec*& record = FResized[frame];
  if (!record) {
    record = modifyMan.Get(FSource, Modification, FFrame);
  } else if (record->Modifications.Value[5] != Modification.Value[5] ||
             record->Modifications.Argument[5] != Modification.Argument[5]) {
    record = modifyMan.Refresh(record, Modification);
  }
  if (!record || !record->Bitmap) return nullptr;
  record->Bitmap->CurrentFrame = 0;
  return record->Bitmap.get();
}

// --- TKRImage: parts and addresses ------------------------------------------------------------

TKRImage::TKRImage() { ++ImageMan().LiveImages; }

TKRImage::~TKRImage() {
  FParts.clear();
  --ImageMan().LiveImages;
}

std::unique_ptr<TKRImage> TKRImage::CreateFromAddr(std::string_view address,
                                                   std::int32_t defaultStore) {
  auto image = std::make_unique<TKRImage>();
  image->SetAddress(address, defaultStore);
  return image;
}

std::unique_ptr<TKRImage> TKRImage::CreateFromCell(PConstCell cell) {
  auto image = std::make_unique<TKRImage>();
  image->LoadFromCell(cell);
  return image;
}

void TKRImage::SetAddress(std::string_view address, std::int32_t defaultStore) {
  TImagePart* centre = nullptr;
  std::size_t layer = 0;
  std::size_t start = 0;
  while (start <= address.size()) {
    std::size_t end = address.find(':', start);
    if (end == std::string_view::npos) end = address.size();
    const std::string_view text = address.substr(start, end - start);
    if (!text.empty()) {
      TKRImageAddress source;
      const std::size_t mark = text.find('>');
      if (mark != std::string_view::npos) {
        source.StoreIndex = ImageMan().StoreIndexByPrefix(text.substr(0, mark));
        if (source.StoreIndex == 0) throw EKRImage(plat::Format(kBadStorePrefix, {text}));
        source.Name = text.substr(mark + 1);
      } else {
        source.StoreIndex = defaultStore;
        source.Name = text;
      }
      TImagePart* part = AddFrame();
      part->SetAddress(source);
      const TPlacement& place =
          layer < std::size(kLayerPlacements) ? kLayerPlacements[layer] : kLayerPlacements[0];
      part->Left = place.Left;
      part->Top = place.Top;
      part->Right = place.Right;
      part->Bottom = place.Bottom;
      if (layer == 1) centre = part;
    }
    ++layer;
    start = end + 1;
  }
  if (centre) MoveFrameToEnd(centre);
}

void TKRImage::LoadFromCell(PConstCell cell) {
  const std::uint8_t kind = CellKind(cell);
  if (kind == kCellImageAddress) {
    const TKRImageAddress address = CellToImageAddress(cell);
    FirstFrame()->SetAddress(address);
    return;
  }
  if (kind != kCellImage) throw EKRImage(kNotImageCell);

  // Every count and size is checked against the bytes left before anything is made, and the
  // parts are built aside, so a damaged cell leaves the image as it was.
  TByteReader reader(CellData(cell), CellDataSize(cell), TByteFault{&RaiseDamagedImage, nullptr});
  reader.Need(kImageHeaderSize, "заголовок изображения");
  reader.Skip(4);  // version
  const auto width = reader.Read<std::int32_t>();
  const auto height = reader.Read<std::int32_t>();
  const auto count = reader.Read<std::int32_t>();
  if (count < 0 ||
      static_cast<std::uint64_t>(count) * (kPartPlacementSize + kCellHeaderSize) > reader.Remaining()) {
    reader.Fail(reader.Offset() - 4, "число частей больше данных");
  }
  std::vector<std::unique_ptr<TImagePart>> parts;
  parts.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    auto part = std::make_unique<TImagePart>(this);
    reader.Need(kPartPlacementSize + kCellHeaderSize, "запись части");
    part->Left = reader.Read<std::int32_t>();
    part->Top = reader.Read<std::int32_t>();
    part->Right = reader.Read<std::int32_t>();
    part->Bottom = reader.Read<std::int32_t>();
    const std::uint8_t* header = reader.Here();
    const std::uint32_t total = LoadLE24(header);
    const std::uint8_t innerKind = header[3];
    if (total < kCellHeaderSize || total > reader.Remaining()) {
      reader.Fail("размер ячейки части больше данных");
    }
    reader.Skip(total);
    if (total > kCellHeaderSize) {
      TCellHolder inner(MakeCell(innerKind, header + kCellHeaderSize, total - kCellHeaderSize));
      part->LoadFromCell(inner.get());
    }
    parts.push_back(std::move(part));
  }
  FParts = std::move(parts);
  Width = width;
  Height = height;
  FTickRate = 0;
}

TCellHolder TKRImage::SaveToCell() {
  std::vector<std::uint8_t> bytes;
  AppendLE<std::int32_t>(bytes, 1);
  AppendLE<std::int32_t>(bytes, Width);
  AppendLE<std::int32_t>(bytes, Height);
  AppendLE<std::int32_t>(bytes, static_cast<std::int32_t>(FParts.size()));
  for (const auto& part : FParts) {
    AppendLE<std::int32_t>(bytes, part->Left);
    AppendLE<std::int32_t>(bytes, part->Top);
    AppendLE<std::int32_t>(bytes, part->Right);
    AppendLE<std::int32_t>(bytes, part->Bottom);
    part->OpenSource();
    TKRBitmap* bitmap = part->SourceBitmap();
    // A picture that could not be read is kept as an empty bitmap: it is stored as no source.
    PConstCell inner = bitmap && bitmap->FrameCount() > 0 ? bitmap->GetCell() : nullptr;
    if (inner && CellSize(inner) > kCellHeaderSize) {
      const auto* first = reinterpret_cast<const std::uint8_t*>(inner);
      bytes.insert(bytes.end(), first, first + CellSize(inner));
    } else {
      AppendLE<std::uint32_t>(bytes, kCellHeaderSize);  // an empty cell of kind 0
    }
  }
  return TCellHolder(MakeCell(kCellImage, bytes.data(), bytes.size()));
}

void TKRImage::Assign(const TKRImage& source) {
  if (&source == this) return;
  Width = source.Width;
  Height = source.Height;
  FModifiers = source.FModifiers;
  FToneStale = true;
  FTickRate = 0;
  FParts.clear();
  for (const auto& other : source.FParts) AddFrame()->Assign(*other);
}

std::unique_ptr<TKRImage> TKRImage::Clone() const {
  auto image = std::make_unique<TKRImage>();
  image->Assign(*this);
  return image;
}

void TKRImage::Clear() {
  FParts.clear();
  FModifiers = TImageModifiers{};
  FToneStale = true;
  FTickRate = 0;
}

plat::TSize TKRImage::GetSize() {
  if (IsLayered()) return {Width, Height};
  const TKRBitmapInfo info = FirstFrame()->BitmapInfo();
  return {info.Width, info.Height};
}

TImagePart* TKRImage::FirstFrame() {
  if (FParts.empty()) AddFrame();
  return FParts.front().get();
}

TImagePart* TKRImage::AddFrame() {
  FParts.push_back(std::make_unique<TImagePart>(this));
  FTickRate = 0;
  return FParts.back().get();
}

TImagePart* TKRImage::InsertFrame(int index) {
  if (index < 0 || index > FrameCount()) throw EKRImage(kBadFrameIndex);
  auto place = FParts.insert(FParts.begin() + index, std::make_unique<TImagePart>(this));
  FTickRate = 0;
  return place->get();
}

void TKRImage::DeleteFrame(int index) {
  if (index < 0 || index >= FrameCount()) throw EKRImage(kBadFrameIndex);
  FParts.erase(FParts.begin() + index);
  FTickRate = 0;
}

void TKRImage::SetFrameCount(int count) {
  count = std::max(count, 0);
  while (FrameCount() < count) AddFrame();
  if (FrameCount() > count) FParts.resize(static_cast<std::size_t>(count));
  FTickRate = 0;
}

void TKRImage::MoveFrameToEnd(TImagePart* part) {
  auto place = std::find_if(FParts.begin(), FParts.end(),
                            [part](const auto& held) { return held.get() == part; });
  if (place != FParts.end()) std::rotate(place, place + 1, FParts.end());
}

void TKRImage::SetModifier(int slot, std::int32_t value, std::int32_t argument) {
  const auto index = static_cast<std::size_t>(slot);
  if (slot < 0 || index >= FModifiers.Value.size()) return;
  const TImageModifiers before = FModifiers;
  FModifiers.Value[index] = value;
  FModifiers.Argument[index] = argument;
  if (before.Value[3] != FModifiers.Value[3] || before.Argument[3] != FModifiers.Argument[3] ||
      before.Value[4] != FModifiers.Value[4] || before.Argument[4] != FModifiers.Argument[4]) {
    FToneStale = true;
  }
}

// --- Drawing ----------------------------------------------------------------------------------

void TKRImage::UpdateToneTable() {
  if (!FToneStale) return;
  FToneStale = false;
  const std::int32_t gamma = FModifiers.Value[3];
  const std::int32_t brightness = FModifiers.Value[4];
  FToneEmpty = gamma == 0 && brightness == 0;
  if (FToneEmpty) return;
  const float exponent = gamma >= 0 ? 1.0f - static_cast<float>(gamma) / 127.0f
                                    : (static_cast<float>(gamma) / -128.0f) * 10.0f + 1.0f;
  for (int i = 0; i < 256; ++i) {
    float v = 0.0f;
    if (i != 0) v = 255.0f * std::exp(std::log(static_cast<float>(i) / 255.0f) * exponent);
    const float tone = static_cast<float>(brightness) + v;
    FToneTable[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::clamp(std::trunc(tone), 0.0f, 255.0f));
  }
}

void TKRImage::BlendBitmap(TKRBitmap& work, const TKRBitmap* bitmap, const plat::TRect& rect) {
  if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) return;
  if (bitmap->CurrentFrame < 0 || bitmap->CurrentFrame >= bitmap->FrameCount()) return;
  UpdateToneTable();

  const bool tint = FModifiers.Value[1] != 0;
  const std::int32_t f = FModifiers.Value[1];
  const std::uint32_t c = static_cast<std::uint32_t>(FModifiers.Argument[1]);
  const std::int32_t tintBlue = static_cast<std::int32_t>((c >> 16) & 0xFF) * f;
  const std::int32_t tintGreen = static_cast<std::int32_t>((c >> 8) & 0xFF) * f;
  const std::int32_t tintRed = static_cast<std::int32_t>(c & 0xFF) * f;
  const bool tone = !FToneEmpty;
  const bool alpha = bitmap->HasAlpha();
  const bool fade = FModifiers.Value[0] != 0;
  const std::int32_t a = FModifiers.Value[0];
  const bool blend = alpha || fade;

  // Only the part of the bitmap that lies inside the work bitmap is written.
  const std::int64_t x0 = rect.Left;
  const std::int64_t y0 = rect.Top;
  const std::int64_t firstColumn = std::max<std::int64_t>(0, -x0);
  const std::int64_t lastColumn = std::min<std::int64_t>(bitmap->Width(), work.Width() - x0);
  const std::int64_t firstRow = std::max<std::int64_t>(0, -y0);
  const std::int64_t lastRow = std::min<std::int64_t>(bitmap->Height(), work.Height() - y0);
  if (firstColumn >= lastColumn || firstRow >= lastRow) return;

  TDrawCoverage& coverage = Coverage();
  const std::uint8_t* source = bitmap->FramePtr(bitmap->CurrentFrame);
  std::uint8_t* target = work.FramePtr(0);
  const std::int64_t sourceRow = bitmap->RowSize();
  const std::int64_t targetRow = work.RowSize();
  for (std::int64_t i = firstRow; i < lastRow; ++i) {
    const std::uint8_t* s = source + i * sourceRow + firstColumn * 4;
    std::uint8_t* d = target + (y0 + i) * targetRow + (x0 + firstColumn) * 4;
    const std::int64_t y = y0 + i;
    for (std::int64_t j = firstColumn; j < lastColumn; ++j, s += 4, d += 4) {
      std::int32_t blue = s[0], green = s[1], red = s[2];
      const std::uint8_t sourceAlpha = s[3];
      if (tint) {
        blue = (tintBlue + blue * (256 - f)) >> 8;
        green = (tintGreen + green * (256 - f)) >> 8;
        red = (tintRed + red * (256 - f)) >> 8;
      }
      if (tone) {
        blue = FToneTable[static_cast<std::uint8_t>(blue)];
        green = FToneTable[static_cast<std::uint8_t>(green)];
        red = FToneTable[static_cast<std::uint8_t>(red)];
      }
      std::int32_t m = 256;
      if (blend) {
        m = alpha ? sourceAlpha : 256;
        if (fade) m = (m * (256 - a)) >> 8;
        blue = (d[0] * (256 - m) + blue * m) >> 8;
        green = (d[1] * (256 - m) + green * m) >> 8;
        red = (d[2] * (256 - m) + red * m) >> 8;
      }
      d[0] = static_cast<std::uint8_t>(blue);
      d[1] = static_cast<std::uint8_t>(green);
      d[2] = static_cast<std::uint8_t>(red);
      d[3] = sourceAlpha;
      const std::int64_t x = x0 + j;
      if (coverage.Active && x < coverage.Width && y < coverage.Height) {
        std::uint8_t& covered = coverage.Alpha[static_cast<std::size_t>(y * coverage.Width + x)];
        // Full source alpha (255) covers the pixel completely.
        const std::int32_t weight = m >= 255 ? 256 : std::max(m, 0);
        covered = static_cast<std::uint8_t>(covered + (((255 - covered) * weight) >> 8));
      }
    }
  }
}

namespace {

// Marks the coverage record inactive however a draw ends.
struct TCoverageScope {
  TCoverageScope() { Coverage().Active = true; }
  ~TCoverageScope() { Coverage().Active = false; }
};

// A composed picture depends only on the parts' pixels, the modifiers, the geometry of the
// visible window and the target under it. Controls draw the same small pictures (a combo box's
// arrow, a check box's mark) over a plain or graded face frame after frame, so the result over
// a target whose rows are each of one colour is kept and copied out again instead of being
// blended anew. The cache holds at most kComposedEntries pictures and kComposedPixels pixels in
// all, each of at most kComposedEntryPixels, and gives up the one used longest ago when full.
struct TComposedPart {
  std::uint64_t Stamp = 0;
  std::int32_t Frame = 0;
  std::int32_t Width = 0, Height = 0;
  bool Alpha = false;
  plat::TRect Rect;
  friend bool operator==(const TComposedPart&, const TComposedPart&) = default;
};

struct TComposedKey {
  std::vector<std::uint32_t> Background;  // the target's pixel value of each row; none when not read
  bool ReadTarget = false;
  plat::TSize Area, View;
  plat::TPoint Offset;  // the visible window's place in the area
  TImageModifiers Modifiers;
  std::vector<TComposedPart> Parts;
  friend bool operator==(const TComposedKey&, const TComposedKey&) = default;
};

struct TComposedKeyHash {
  std::size_t operator()(const TComposedKey& k) const {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (std::uint32_t v : k.Background) mix(v);
    mix(k.ReadTarget);
    for (std::int32_t v : {k.Area.cx, k.Area.cy, k.View.cx, k.View.cy, k.Offset.X, k.Offset.Y})
      mix(static_cast<std::uint32_t>(v));
    for (std::size_t i = 0; i < k.Modifiers.Value.size(); ++i) {
      mix(static_cast<std::uint32_t>(k.Modifiers.Value[i]));
      mix(static_cast<std::uint32_t>(k.Modifiers.Argument[i]));
    }
    for (const TComposedPart& p : k.Parts) {
      mix(p.Stamp);
      mix(static_cast<std::uint32_t>(p.Frame));
      mix(static_cast<std::uint32_t>(p.Rect.Left));
      mix(static_cast<std::uint32_t>(p.Rect.Top));
    }
    return static_cast<std::size_t>(h);
  }
};

class TComposedCache {
 public:
  const plat::TBitmap* Find(const TComposedKey& key) {
    auto found = FIndex.find(key);
    if (found == FIndex.end()) return nullptr;
    ++FReused;
    FUsed.splice(FUsed.begin(), FUsed, found->second);
    return found->second->Picture.get();
  }
  // Keeps the first w x h pixels of the picture under the key.
  void Add(TComposedKey key, const plat::TBitmap& picture, std::int32_t w, std::int32_t h) {
    const std::int64_t pixels = std::int64_t{w} * h;
    if (pixels > kComposedEntryPixels || FIndex.contains(key)) return;
    while (!FUsed.empty() && (FUsed.size() >= kComposedEntries || FPixels + pixels > kComposedPixels)) {
      FPixels -= FUsed.back().Pixels;
      FIndex.erase(FUsed.back().Key);
      FUsed.pop_back();
    }
    auto copy = std::make_unique<plat::TBitmap>(w, h);
    for (std::int32_t y = 0; y < h; ++y)
      std::memcpy(copy->ScanLine(y), picture.ScanLine(y), static_cast<std::size_t>(w) * 4);
    FUsed.push_front(TEntry{key, std::move(copy), pixels});
    FIndex.emplace(std::move(key), FUsed.begin());
    FPixels += pixels;
  }
  std::size_t Count() const { return FUsed.size(); }
  std::int64_t Pixels() const { return FPixels; }
  std::uint64_t Reused() const { return FReused; }
  void Clear() {
    FIndex.clear();
    FUsed.clear();
    FPixels = 0;
  }

 private:
  struct TEntry {
    TComposedKey Key;
    std::unique_ptr<plat::TBitmap> Picture;
    std::int64_t Pixels = 0;
  };
  std::list<TEntry> FUsed;  // most recently used first
  std::unordered_map<TComposedKey, std::list<TEntry>::iterator, TComposedKeyHash> FIndex;
  std::int64_t FPixels = 0;
  std::uint64_t FReused = 0;
};

TComposedCache& ComposedCache() {
  static TComposedCache cache;
  return cache;
}

}  // namespace

TComposedPictures ComposedPictures() {
  return {ComposedCache().Count(), ComposedCache().Pixels(), ComposedCache().Reused()};
}

void ForgetComposedPictures() { ComposedCache().Clear(); }

// Composes the parts over the area of the canvas and copies the result to it. Only the visible
// window of the area (within the canvas's clip) passes through the work bitmap, so a huge area
// costs no more than what can be seen; the parts keep their places in the whole area.
void TKRImage::Compose(plat::TCanvas& canvas, const plat::TRect& area, bool readTarget,
                       bool natural) {
  const std::int32_t width = area.Width();
  const std::int32_t height = area.Height();
  if (width <= 0 || height <= 0 || !canvas.HandleAllocated()) return;
  const plat::TRect visible = plat::IntersectRect(area, canvas.ClipRect());
  if (visible.IsEmpty()) return;
  const std::int32_t vw = visible.Width();
  const std::int32_t vh = visible.Height();
  const std::int32_t dx = visible.Left - area.Left;
  const std::int32_t dy = visible.Top - area.Top;

  // A single part that leaves some of the area uncovered reads the target as well.
  if (!readTarget && !natural) {
    const TImagePart& part = *FParts.front();
    if (part.Left > 0 || part.Top > 0 || part.Right < 1000 || part.Bottom < 1000) readTarget = true;
  }

  // The bitmaps to blend, in order, with their frames and places in the visible window.
  struct TBlend {
    TKRBitmap* Bitmap;
    std::int32_t Frame;
    plat::TRect Rect;
  };
  std::vector<TBlend> blends;
  if (natural && !IsLayered()) {
    TImagePart& part = *FParts.front();
    part.Modification.Value[5] = 0;
    part.Modification.Argument[5] = 0;
    if (TKRBitmap* bitmap = part.GetBitmap()) {
      blends.push_back({bitmap, bitmap->CurrentFrame, plat::TRect{-dx, -dy, width - dx, height - dy}});
    }
  } else {
    for (const auto& held : FParts) {
      TImagePart& part = *held;
      if (part.IsEmpty()) continue;
      const plat::TRect placed{PlacedEdge(part.Left, width), PlacedEdge(part.Top, height),
                               PlacedEdge(part.Right, width), PlacedEdge(part.Bottom, height)};
      part.Modification = TImageModifiers{};
      part.Modification.Value[5] = std::max(0, placed.Right - placed.Left);
      part.Modification.Argument[5] = std::max(0, placed.Bottom - placed.Top);
      if (part.Modification.Value[5] == 0 || part.Modification.Argument[5] == 0) continue;
      if (TKRBitmap* bitmap = part.GetBitmap()) {
        blends.push_back({bitmap, bitmap->CurrentFrame, placed.Offset(-dx, -dy)});
      }
    }
  }
  // Without the target read in, nothing drawn means nothing to copy out.
  if (!readTarget && blends.empty()) return;

  // A target whose rows are each of one colour under the window (a plain face or a top-to-bottom
  // gradient), or none read, makes the result one to keep.
  TComposedKey key;
  const bool keepable = std::int64_t{vw} * vh <= kComposedEntryPixels &&
                        (!readTarget || canvas.UniformRows(visible, key.Background));
  if (keepable) {
    key.ReadTarget = readTarget;
    key.Area = {width, height};
    key.View = {vw, vh};
    key.Offset = {dx, dy};
    key.Modifiers = FModifiers;
    key.Parts.reserve(blends.size());
    for (const TBlend& b : blends) {
      key.Parts.push_back({b.Bitmap->Stamp(), b.Frame, b.Bitmap->Width(), b.Bitmap->Height(),
                           b.Bitmap->HasAlpha(), b.Rect});
    }
    if (const plat::TBitmap* kept = ComposedCache().Find(key)) {
      canvas.BitBlt(visible.Left, visible.Top, vw, vh, const_cast<plat::TBitmap*>(kept)->Canvas(), 0, 0);
      return;
    }
  }

  TKRBitmap& work = ImageMan().GetWorkBitmap(vw, vh);
  plat::TBitmap& transfer = TransferBitmap(vw, vh);
  TDrawCoverage& coverage = Coverage();
  coverage.Width = vw;
  coverage.Height = vh;
  coverage.Alpha.assign(static_cast<std::size_t>(vw) * static_cast<std::size_t>(vh), 0);
  TCoverageScope scope;

  // Taken once: every writable frame pointer renews the bitmap's stamp.
  std::uint8_t* const workPixels = work.FramePtr(0);
  const std::int64_t workRow = work.RowSize();
  if (readTarget) {
    transfer.Canvas().BitBlt(0, 0, vw, vh, canvas, visible.Left, visible.Top);
    for (std::int32_t y = 0; y < vh; ++y) {
      const std::uint8_t* row = transfer.ScanLine(y);
      std::memcpy(workPixels + y * workRow, row, static_cast<std::size_t>(vw) * 4);
      for (std::int32_t x = 0; x < vw; ++x) {
        coverage.Alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(vw) +
                       static_cast<std::size_t>(x)] = row[x * 4 + 3];
      }
    }
  }
  for (const TBlend& b : blends) {
    // Two parts may share a source bitmap at different frames.
    b.Bitmap->CurrentFrame = b.Frame;
    BlendBitmap(work, b.Bitmap, b.Rect);
  }

  // Back to the canvas as premultiplied pixels: the opacity is the coverage gathered above (255
  // wherever the target was opaque or an opaque part was drawn), and no colour exceeds it.
  for (std::int32_t y = 0; y < vh; ++y) {
    const std::uint8_t* from = workPixels + y * workRow;
    std::uint8_t* to = transfer.ScanLine(y);
    for (std::int32_t x = 0; x < vw; ++x, from += 4, to += 4) {
      const std::uint8_t opacity = coverage.Alpha[static_cast<std::size_t>(y) *
                                                      static_cast<std::size_t>(vw) +
                                                  static_cast<std::size_t>(x)];
      to[0] = std::min(from[0], opacity);
      to[1] = std::min(from[1], opacity);
      to[2] = std::min(from[2], opacity);
      to[3] = opacity;
    }
  }
  canvas.BitBlt(visible.Left, visible.Top, vw, vh, transfer.Canvas(), 0, 0);
  if (keepable) ComposedCache().Add(std::move(key), transfer, vw, vh);
}

void TKRImage::DrawAt(plat::TCanvas& canvas, plat::TPoint point) {
  if (IsEmpty()) return;
  try {
    const plat::TSize size = GetSize();
    const bool readTarget = IsLayered() || (FParts.front()->BitmapInfo().Flags & kBitmapAlpha) != 0 ||
                            FModifiers.Value[0] != 0;
    Compose(canvas, plat::Bounds(point.X, point.Y, size.cx, size.cy), readTarget, true);
  } catch (...) {
    // Drawing never raises: what was drawn stays.
  }
}

void TKRImage::Draw(plat::TCanvas& canvas, const plat::TRect& rect) {
  if (IsEmpty()) return;
  try {
    TImagePart& first = *FParts.front();
    const bool readTarget = IsLayered() || (first.BitmapInfo().Flags & kBitmapAlpha) != 0 ||
                            FModifiers.Value[0] != 0 || first.IsEmpty();
    Compose(canvas, rect, readTarget, false);
  } catch (...) {
    // Drawing never raises: what was drawn stays.
  }
}

// --- Animation --------------------------------------------------------------------------------

namespace {

// A part takes part in the animation with a mode and a positive frame rate; a rate of 0 or
// below would divide by zero.
bool AnimatedPart(const TKRBitmapInfo& info) {
  return info.AnimationMode != 0 && info.FrameRate > 0;
}

}  // namespace

bool TKRImage::IsAnimated() {
  for (const auto& part : FParts) {
    if (AnimatedPart(part->BitmapInfo())) return true;
  }
  return false;
}

std::int32_t TKRImage::GetTickRate() {
  if (FTickRate != 0) return FTickRate;
  // The least common multiple, kept within 32 bits: a rate beyond that is no slower to tick
  // than the limit itself, since the holder's timer cannot run faster than 1 ms.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t rate = 1;
  for (const auto& part : FParts) {
    const TKRBitmapInfo info = part->BitmapInfo();
    if (!AnimatedPart(info)) continue;
    const std::int64_t r = info.FrameRate;
    const std::int64_t step = r / std::gcd(rate, r);
    rate = step > kLimit / rate ? kLimit : rate * step;
  }
  FTickRate = static_cast<std::int32_t>(rate);
  return FTickRate;
}

void TKRImage::AnimationTick() {
  const std::int32_t rate = GetTickRate();
  for (const auto& held : FParts) {
    TImagePart& part = *held;
    const TKRBitmapInfo info = part.BitmapInfo();
    if (!AnimatedPart(info)) continue;
    ++part.TickCounter;
    if (part.TickCounter < rate / info.FrameRate) continue;
    const std::int32_t frame = part.Frame();
    const std::int32_t count = info.FrameCount;
    std::int32_t next = frame;
    if (info.AnimationMode == 1) {
      next = frame + 1 >= count ? 0 : frame + 1;
    } else if (info.AnimationMode == 2) {
      if (count < 2) {
        next = 0;
      } else {
        next = frame + part.Direction;
        if ((part.Direction > 0 && next >= count - 1) || (part.Direction < 0 && next <= 0)) {
          part.Direction = -part.Direction;
        }
        next = std::clamp(next, 0, count - 1);
      }
    }
    part.SetFrame(next);
    part.TickCounter = 0;
  }
}

// --- TKRImageMan --------------------------------------------------------------------------------

TKRImageMan::TKRImageMan()
    : FSourceMan(std::make_unique<TImageSourceMan>()),
      FModifyMan(std::make_unique<TImageModifyMan>()) {}

TKRImageMan::~TKRImageMan() {
  FWork.reset();
  FModifyMan.reset();
  FSourceMan.reset();
}

void TKRImageMan::RegisterStore(std::unique_ptr<TImageCustomStore> store, std::int32_t index) {
  FSourceMan->RegisterStore(std::move(store), index);
}

int TKRImageMan::StoreCount() const { return FSourceMan->StoreCount(); }

TImageCustomStore* TKRImageMan::GetStore(std::int32_t index) const {
  return FSourceMan->GetStore(index);
}

std::int32_t TKRImageMan::StoreIndexByPrefix(std::string_view prefix) const {
  for (std::int32_t index = 1; index <= StoreCount(); ++index) {
    const TImageCustomStore* store = GetStore(index);
    if (store && store->Prefix == prefix) return index;
  }
  return 0;
}

TCustomCache& TKRImageMan::SourceCache() { return FSourceMan->Cache(); }

TCustomCache& TKRImageMan::ModifyCache() { return FModifyMan->Cache(); }

TKRBitmap& TKRImageMan::GetWorkBitmap(std::int32_t width, std::int32_t height) {
  if (!FWork) FWork = std::make_unique<TKRBitmap>();
  if (FWork->Width() < width || FWork->Height() < height || FWork->FrameCount() < 1) {
    FWork->SetSize(std::max(FWork->Width(), width), std::max(FWork->Height(), height), 1);
  }
  return *FWork;
}

// Never destroyed: images may go after the statics do (those of a popup the window layer's
// application frees when it ends).
TKRImageMan& ImageMan() {
  static TKRImageMan* manager = nullptr;
  if (!manager) {
    manager = new TKRImageMan;
    manager->RegisterStore(CreateResImageStore(), 1);
    manager->RegisterStore(CreateOMImageStore(), kOMImageStoreIndex);
  }
  return *manager;
}

// --- Free functions -----------------------------------------------------------------------------

std::unique_ptr<TKRImage> ImageFromAddr(std::string_view address) {
  if (address.empty()) return nullptr;
  try {
    return TKRImage::CreateFromAddr(address, 2);
  } catch (...) {
    return nullptr;
  }
}

void AssignImageAddr(TKRImage& image, std::string_view address) {
  if (address.empty()) return;
  try {
    image.SetAddress(address, 2);
  } catch (...) {
    // A bad layer leaves the parts added before it.
  }
}

TKRImageAddress MakeImageAddress(std::int32_t storeIndex, std::string_view name) {
  return TKRImageAddress{storeIndex, std::string(name)};
}

TKRImageAddress CellToImageAddress(PConstCell cell) {
  if (!cell) return {};
  if (CellKind(cell) != kCellImageAddress || CellDataSize(cell) < 4) throw EKRImage(kNotAddressCell);
  const std::uint8_t* data = CellData(cell);
  const std::size_t size = CellDataSize(cell);
  TKRImageAddress address;
  address.StoreIndex = LoadLE<std::int32_t>(data);
  // The name ends at its zero byte, or at the end of the cell when the zero is missing.
  const auto* name = reinterpret_cast<const char*>(data + 4);
  const std::size_t room = size - 4;
  address.Name.assign(name, ::strnlen(name, room));
  return address;
}

TCellHolder ImageAddressToCell(const TKRImageAddress& address) {
  std::vector<std::uint8_t> bytes;
  AppendLE<std::int32_t>(bytes, address.StoreIndex);
  bytes.insert(bytes.end(), address.Name.begin(), address.Name.end());
  bytes.push_back(0);
  return TCellHolder(MakeCell(kCellImageAddress, bytes.data(), bytes.size()));
}

}  // namespace kr
