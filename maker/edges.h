#pragma once
#include <QPointF>

#include <functional>
#include <vector>

#include "maker/cut_style.h"

// The shapes of edges, drawn once and shared by the two pieces they separate.

// How one tab is drawn. The tab rides on the edge from `from` to `to`; its
// size is measured in `unit` pixels (a cell's short side, say).
struct TabShape {
    double side = 1;     // +1: the head bulges along the normal, -1: against it
    double shift = 0;    // the tab's middle moved along the edge, in edge lengths
    double width = 1;    // the tab's spread along the edge (1: the classic tab)
    double shoulders = -1; // the shoulders' spread along the edge; below 0: as width
    double depth = 1;    // the head's reach (1: the classic tab)
    double bend = 0;     // the whole edge bowed along the normal, in units
    double wave = 0;     // an S-shaped sway of the edge, in units (both leave
                         // the corners straight, so no corner turns into a spike)
    double lean = 0;     // the head tilted along the edge, per unit of reach
    double turn = 0;     // the slope against the chord at which the edge leaves
                         // both corners (so that a slanted edge still meets
                         // its corner square, as on a grid)
};

// The width (TabShape::width) at which the tab's neck on an edge of `length`
// pixels is `pixels` wide: small pieces keep a neck that holds.
double tabWidthForNeck(double length, double pixels);

// A tab (or, seen from the other piece, a blank) of shoulders, neck and round
// head on cubic Bezier curves. `normal` is a unit vector across the edge. The
// first and last points are `from` and `to` exactly, so that edges meeting at
// a corner share it bit for bit.
std::vector<QPointF> tabbedEdge(QPointF from, QPointF to, QPointF normal, double unit, const TabShape& shape);

// A straight edge: its two ends.
std::vector<QPointF> straightEdge(QPointF from, QPointF to);

// Appends an edge to an outline, forwards or backwards, leaving out its last
// point (the corner where the next edge starts).
void appendEdge(Outline& outline, const std::vector<QPointF>& edge, bool reversed);

// The unit vector across an edge: its direction turned by a right angle,
// clockwise on the screen (y down).
QPointF normalOf(QPointF from, QPointF to);

// The outlines of a grid of cols x rows cells, in reading order, with straight
// outer edges. `corner(c, r)` places the grid's corners; `edge(from, to,
// across)` draws each inner edge once (across: a row line, left to right; else
// a column line, top to bottom), every row line first, then every column
// line, so that a style's random draws come in one fixed order.
std::vector<Outline> gridOutlines(int cols, int rows, const std::function<QPointF(int c, int r)>& corner,
                                  const std::function<std::vector<QPointF>(QPointF from, QPointF to, bool across)>& edge);
