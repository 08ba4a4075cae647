// What the lower folders (the expression language, the core) call of the
// display and interface: the modules built so far and the stand-ins of
// those still to come.
#pragma once

#include "display/bmcache.h"
#include "display/color.h"
#include "display/curs.h"
#include "display/dobj.h"
#include "display/ed.h"
#include "display/font.h"
#include "display/fontmap.h"
#include "display/geom.h"
#include "display/key.h"
#include "display/pending.h"
#include "display/pig_draw.h"
#include "display/pig_format.h"
#include "display/screen.h"
#include "display/smenu.h"
#include "display/ssb.h"
#include "display/sym.h"
#include "display/txtstyle.h"
#include "display/windoid.h"
#include "display/wnd.h"
