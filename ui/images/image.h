// The image model: a picture is a TKRImage, an ordered list of parts, each showing one frame of
// one bitmap in a rectangle of a 1000 x 1000 space. Parts come from address texts (a store prefix
// and a name per layer, "res>help", "view:::::tree_plus"), from stored image cells (kind 13) or
// from bitmap cells handed in. Bitmaps are not owned by the parts: a part opens its source through
// the source cache and its resized bitmaps through the modification cache, so a picture shown by
// many controls is decoded and resized once. Drawing composes the parts in one shared work bitmap
// with fade, tint, gamma and brightness and copies the result to the target canvas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/root_object.h"
#include "platform/gui/canvas.h"
#include "script/core/image_store_base.h"
#include "ui/images/kr_bitmap.h"


namespace kr {

class TImageSourceMan;
class TImageModifyMan;
class TCustomCache;
class TSourceRec;
class TModifyRec;
class TKRImage;

constexpr std::uint8_t kCellImage = 13;         // a stored image
constexpr std::uint8_t kCellImageAddress = 14;  // an image address

// The address of one stored image: a 1-based store index (0 none) and the name in the store.
struct TKRImageAddress {
  std::int32_t StoreIndex = 0;
  std::string Name;
};

// Where a part's picture comes from: a store address, or a bitmap cell handed in.
struct TKRImageSource {
  std::int32_t StoreIndex = 0;
  std::string Name;
  bool Embedded = false;
};

// The key of the source cache: the source and the MD5 digest of the embedded cell (zero for a
// store address).
struct TImageSource {
  TKRImageSource Source;
  std::array<std::uint8_t, 16> Digest{};
};
// Cached source against a key: digests when the cached one is embedded, else index and name.
bool SameImageSource(const TImageSource& cached, const TImageSource& key);

// Six modifier slots (value, argument); a slot is active when its value is not 0.
// 0 fade, 1 tint (amount, colour), 2 unused, 3 gamma, 4 brightness, 5 target size (w, h).
struct TImageModifiers {
  std::array<std::int32_t, 6> Value{};
  std::array<std::int32_t, 6> Argument{};
  friend bool operator==(const TImageModifiers&, const TImageModifiers&) = default;
};

class TImagePart : public TObject {
 public:
  explicit TImagePart(TKRImage* owner);
  ~TImagePart() override;

  TKRImage* Owner() const { return FOwner; }
  void SetAddress(const TKRImageAddress& address);
  // The cell stays the caller's; the part reads it now.
  void LoadFromCell(PConstCell bitmapCell);
  void SetSource(const TImageSource& source, PConstCell embeddedCell = nullptr);
  const TImageSource& Source() const { return FSource; }
  TKRImageSource GetSource() const { return FSource.Source; }
  void OpenSource();
  void Assign(const TImagePart& other);
  std::int32_t Frame() const { return FFrame; }
  // "Попытка установить недопустимый номер кадра" outside the bitmap's frames.
  void SetFrame(std::int32_t index);
  bool IsEmpty() const;
  // The opened bitmap's information (zeros for an empty part).
  TKRBitmapInfo BitmapInfo();
  TCellHolder SaveBitmapToCell();
  // The bitmap to blend, with its current frame set; nullptr when there is none to draw.
  TKRBitmap* GetBitmap();
  // The opened source bitmap (nullptr before opening or for an empty part).
  TKRBitmap* SourceBitmap() const;

  // Placement in the 1000 x 1000 space.
  std::int32_t Left = 0, Top = 0, Right = 1000, Bottom = 1000;
  TImageModifiers Modification;  // slot 5 only
  std::int32_t Direction = 1;
  std::int32_t TickCounter = 0;

 private:
  void ReleaseResized();
  TKRImage* FOwner;
  TImageSource FSource;
  TSourceRec* FOpened = nullptr;      // one reference in the source cache
  std::vector<TModifyRec*> FResized;  // by frame index, one reference each
  std::int32_t FFrame = 0;
};

class TKRImage : public TObject {
 public:
  TKRImage();
  ~TKRImage() override;
  static std::unique_ptr<TKRImage> CreateFromAddr(std::string_view address,
                                                  std::int32_t defaultStore);
  static std::unique_ptr<TKRImage> CreateFromCell(PConstCell cell);

  // Adds the layers of the address text as parts ("Неверный префикс хранилища в имени \"%s\"").
  void SetAddress(std::string_view address, std::int32_t defaultStore);
  // Kind 14 sets the first part's address; kind 13 replaces the parts; other kinds raise.
  void LoadFromCell(PConstCell cell);
  // A new kind 13 cell owned by the caller.
  TCellHolder SaveToCell();
  void Assign(const TKRImage& source);
  std::unique_ptr<TKRImage> Clone() const;
  void Clear();
  bool IsEmpty() const { return FParts.empty(); }
  bool IsLayered() const { return FParts.size() > 1; }
  plat::TSize GetSize();
  int FrameCount() const { return static_cast<int>(FParts.size()); }
  TImagePart* GetFrame(int index) const { return FParts.at(static_cast<std::size_t>(index)).get(); }
  TImagePart* FirstFrame();
  TImagePart* AddFrame();
  TImagePart* InsertFrame(int index);
  void DeleteFrame(int index);
  void SetFrameCount(int count);
  void MoveFrameToEnd(TImagePart* part);

  const TImageModifiers& Modifiers() const { return FModifiers; }
  void SetModifier(int slot, std::int32_t value, std::int32_t argument = 0);

  // Drawing never raises.
  void DrawAt(plat::TCanvas& canvas, plat::TPoint point);
  void Draw(plat::TCanvas& canvas, const plat::TRect& rect);
  // Blends the bitmap's current frame into the work bitmap at the rectangle's top-left corner,
  // clipped to the work bitmap.
  void BlendBitmap(TKRBitmap& work, const TKRBitmap* bitmap, const plat::TRect& rect);
  void UpdateToneTable();
  bool IsAnimated();
  std::int32_t GetTickRate();
  void AnimationTick();

  std::int32_t Width = 64;
  std::int32_t Height = 64;

 private:
  // Blends the parts over the area of the canvas (natural: a single part at its own size) and
  // copies the visible result to the canvas.
  void Compose(plat::TCanvas& canvas, const plat::TRect& area, bool readTarget, bool natural);
  std::vector<std::unique_ptr<TImagePart>> FParts;
  TImageModifiers FModifiers;
  std::array<std::uint8_t, 256> FToneTable{};
  bool FToneEmpty = true;
  bool FToneStale = true;
  std::int32_t FTickRate = 0;  // 0: not computed yet
};

// The one image manager: registered stores, both caches, the work bitmap, the live images.
class TKRImageMan : public TObject {
 public:
  TKRImageMan();
  ~TKRImageMan() override;
  // Index 0 appends; another index takes that slot ("Хранилище с заданным индексом уже
  // зарегистрировано"). The manager owns the store.
  void RegisterStore(std::unique_ptr<TImageCustomStore> store, std::int32_t index);
  int StoreCount() const;
  TImageCustomStore* GetStore(std::int32_t index) const;  // 1-based
  std::int32_t StoreIndexByPrefix(std::string_view prefix) const;
  TImageSourceMan& SourceMan() { return *FSourceMan; }
  TImageModifyMan& ModifyMan() { return *FModifyMan; }
  TCustomCache& SourceCache();
  TCustomCache& ModifyCache();
  // The shared 32-bit work bitmap, grown to at least the size; it never shrinks.
  TKRBitmap& GetWorkBitmap(std::int32_t width, std::int32_t height);
  std::int64_t LiveImages = 0;

 private:
  std::unique_ptr<TImageSourceMan> FSourceMan;
  std::unique_ptr<TImageModifyMan> FModifyMan;
  std::unique_ptr<TKRBitmap> FWork;
};

// Composed pictures over a target whose rows are each of one colour are kept for reuse (see TKRImage::Compose): at
// most this many, of this many pixels in all, each of at most kComposedEntryPixels; the one used
// longest ago goes first.
constexpr std::size_t kComposedEntries = 256;
constexpr std::int64_t kComposedPixels = std::int64_t{1} << 20;
constexpr std::int64_t kComposedEntryPixels = 128 * 128;
struct TComposedPictures {
  std::size_t Count = 0;
  std::int64_t Pixels = 0;
  std::uint64_t Reused = 0;  // draws served from a kept picture so far
};
TComposedPictures ComposedPictures();
// Gives up every kept picture (a test's fresh start).
void ForgetComposedPictures();

// The one manager, made at the first call with the "res" store registered at index 1.
TKRImageMan& ImageMan();

// A new image from the text with default store 2 ("sys"); nullptr for an empty text or an error.
std::unique_ptr<TKRImage> ImageFromAddr(std::string_view address);
// Adds the layers of the text to the image with default store 2; errors are swallowed.
void AssignImageAddr(TKRImage& image, std::string_view address);
TKRImageAddress MakeImageAddress(std::int32_t storeIndex, std::string_view name);
// A kind 14 cell's address; nil gives (0, ""); another kind raises "Ячейка не является адресом
// изображения".
TKRImageAddress CellToImageAddress(PConstCell cell);
TCellHolder ImageAddressToCell(const TKRImageAddress& address);

}  // namespace kr
