/*
 * Registers the album, photo shoot and picture-saving component types with the engine, one call
 * for each type, so a new component in this group needs its own line in the function below.
 */
#include "photo/register_photo.h"

#include "photo/AlbumManager.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/ChangeFrame.h"
#include "photo/DialogSavePictureManager.h"
#include "photo/NewPageManager.h"
#include "photo/PhotoShoot.h"
#include "photo/SSRetrive.h"
#include "platform/bind.h"

namespace salon {

void register_photo_classes() {
  engine::register_class<AlbumManagerGeneric>();
  engine::register_class<NewPageManager>();
  engine::register_class<SSRetrive>();
  engine::register_class<AlbumManager>();
  engine::register_class<PhotoShoot>();
  engine::register_class<DialogSavePictureManager>();
  engine::register_class<ChangeFrame>();
}

}  // namespace salon
