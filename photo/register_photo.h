// Registration of the photo shoot and album behaviours.
#pragma once

namespace salon {
void register_photo_classes();
}
