#pragma once

class IFluidCore;

// Liquid fills a cell: in liquid mode the temperature channel holds the
// liquid's share of the cell, and a full cell holds 1.
void FillLiquidCell(IFluidCore& solver, int cell);
