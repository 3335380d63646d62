/*
 * Ties each field of a strand's style to a text name, which stays as written if the member is
 * renamed.
 */
#include "salon/StrandStyle.h"

#include "platform/bind.h"

void StrandStyle::bind(engine::ClassBuilder<StrandStyle>& b) {
  b.field("style", &StrandStyle::style)
      .field("lie", &StrandStyle::lie)
      .field("has_lie", &StrandStyle::has_lie)
      .field("fall", &StrandStyle::fall)
      .field("width", &StrandStyle::width)
      .field("tint", &StrandStyle::tint);
}
