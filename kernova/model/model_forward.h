/*
 * Declares the model classes without defining them, so that headers can name them in references
 * and pointers without including their full definitions.
 */
#pragma once

#include <kernova/basic/common.h>

namespace quarn
{
    template< index_t dimension >
    class Corner;
    template< index_t dimension >
    class Line;
    template< index_t dimension >
    class Surface;
    template< index_t dimension >
    class Block;
    template< index_t dimension >
    class ModelBoundary;

    class BRep;
    class BRepBuilder;
    class Section;
    class SectionBuilder;
} // namespace quarn
