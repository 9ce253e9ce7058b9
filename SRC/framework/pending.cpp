/*
** pending.cpp -- weak stand-ins for calls into modules not built yet, so
** that the product links and starts meanwhile. The real module's strong
** definition replaces each one; whoever builds it deletes the stand-in here.
*/
#include <cstdio>
#include <cstring>

#include "construct/circ3cmd.h"
#include "construct/cons.h"
#include "construct/create.h"
#include "construct/corner.h"
#include "curves/cci.h"
#include "curves/curve.h"
#include "construct/menus.h"
#include "curves/curve.h"
#include "database/db_v.h"
#include "database/dl.h"
#include "database/dsn.h"
#include "database/ent.h"
#include "database/grp.h"
#include "database/lvl.h"
#include "database/pick.h"
#include "display/draw.h"
#include "display/mark.h"
#include "display/shade.h"
#include "display/surf_wire.h"
#include "display/view.h"
#include "display/view_cmd.h"
#include "drafting/dimutil.h"
#include "drafting/dimmenu.h"
#include "drafting/note.h"
#include "drafting/vio_text.h"
#include "exchange/dde.h"
#include "exchange/xchg.h"
#include "framework/cfg.h"
#include "framework/col.h"
#include "framework/cur.h"
#include "framework/evt.h"
#include "framework/form.h"
#include "framework/help.h"
#include "framework/lvl_filter.h"
#include "framework/menu.h"
#include "framework/menu_panel.h"
#include "framework/msg.h"
#include "framework/popup.h"
#include "framework/pt_in.h"
#include "framework/prompt.h"
#include "framework/stat.h"
#include "framework/tbar.h"
#include "framework/units.h"
#include "framework/vin.h"
#include "framework/wnd.h"
#include "kernel/chain.h"
#include "kernel/box.h"
#include "kernel/chain_int.h"
#include "kernel/ent_eval.h"
#include "machining/circ3_pick.h"
#include "platform/plat.h"
#include "surfaces/cand.h"
#include "surfaces/surf.h"
#include "surfaces/surf_pick.h"
#include "surfaces/surf_menu.h"
#include "toolpath/cut_menu.h"
#include "toolpath/lead.h"
#include "toolpath/nc_axis.h"
#include "toolpath/nc_project.h"
#include "toolpath/tool_dsp.h"
#include "toolpath/toolinfo.h"
#include "toolpath/drill.h"
#include "framework/form.h"

/* placeholder: curve intersection not built yet; a pointed chain crosses the tool profile nowhere */
[[gnu::weak]] int cont_profile_crossings(uint32_t) { return 0; }

/* placeholder: joins of picked curves and surfaces not built yet */
[[gnu::weak]] int join_entities_cmd(int, int) { msg_flash(1259); return -1; }

/* placeholder: extensions of picked curves and surfaces not built yet */
[[gnu::weak]] int extend_entity_cmd(int, int) { msg_flash(1259); return -1; }
