#include "photo/register_photo.h"

#include "photo/AlbumManager.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/NewPageManager.h"
#include "photo/SSRetrive.h"
#include "platform/binding.h"

namespace salon {

void register_photo_classes() {
  engine::register_class<AlbumManagerGeneric>("AlbumManagerGeneric");
  engine::register_class<NewPageManager>("NewPageManager");
  engine::register_class<SSRetrive>("SSRetrive");
  engine::register_class<AlbumManager>("AlbumManager");
}

}  // namespace salon
