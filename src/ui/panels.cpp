#include "handlers.h"

// The preview ("l'icona") and the instructions. Each decision rests on the
// picture's visibility, never on the caption.

void mnuIcona_Click(Game& g)
{
    if (g.state.busy == 1)
        return;
    ImageControl& preview = g.form.Image2[1];
    if (preview.visible) {
        g.form.mnuIcona.caption = "Scopri l'icona";
        preview.visible = false;
    } else {
        g.form.mnuIcona.caption = "Nascondi l'icona";
        preview.visible = true;
    }
}

void mnuInformazioni_Click(Game& g)
{
    if (g.state.busy == 1)
        return;
    ImageControl& help = g.form.Image2[2];
    if (help.visible) {
        g.form.mnuInformazioni.caption = "Istruzioni";
        help.visible = false;
    } else {
        g.form.mnuInformazioni.caption = "Esci dalle Istruzioni";
        help.visible = true;
        g.form.bringToFront(kImage2Base + 2);   // above every piece
    }
}
