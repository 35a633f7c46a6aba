/*
 * Binds each GameHandlers slot to the game's global handler of the same role, the six menu slots
 * in the order the window's menu uses.
 */
#include "ui/qt/game_handlers.h"

#include "handlers.h"

GameHandlers GameHandlers::real()
{
    GameHandlers h;
    h.formActivate = ::Form_Activate;
    h.imageDown = ::Image1_MouseDown;
    h.imageMove = ::Image1_MouseMove;
    h.imageUp = ::Image1_MouseUp;
    h.formDown = ::Form_MouseDown;
    h.formMove = ::Form_MouseMove;
    h.formUp = ::Form_MouseUp;
    h.listClick = ::List1_Click;
    h.choosePhoto = ::choosePhoto;
    h.timer1 = ::Timer1_Timer;
    h.timer2 = ::Timer2_Timer;
    h.menu = {::mnuSoluzione_Click, ::mnuNuovo_Click,    ::mnuRicomincia_Click,
              ::mnuSalvaSchema_Click, ::mnuIcona_Click, ::mnuInformazioni_Click};
    return h;
}
