#pragma once

#include <absl/types/span.h>
#include <conversion/convert_meshes.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/brep.h>
#include <memory>

namespace quarn
{
    template< index_t dimension >
    class PointSet;
    template< index_t dimension >
    class EdgedCurve;
    template< index_t dimension >
    class TriangulatedSurface;
    template< index_t dimension >
    class TetrahedralSolid;
    namespace internal
    {
        class BackgroundSolid;
    } // namespace internal
} // namespace quarn

namespace quarn
{
    /// Builds a model from a tetrahedral solid into which point sets, curves
    /// and triangulated surfaces are inserted, and in which volumes bounded
    /// by inserted surfaces may be painted: corners on the solid vertices
    /// carrying inserted points, lines along the edges carrying inserted
    /// curves, surfaces on the facets carrying inserted triangles, with the
    /// mappings from the inserted objects' elements and vertices.
    ///
    /// Needs the module "ExplicitBRep" initialised. Used by one thread at a
    /// time; distinct modellers share nothing. A moved-from modeller refuses
    /// every call but destruction with KernovaException.
    class BRepSolidModeler
    {
    public:
        /// Takes the solid over. Refuses, leaving the solid as it is, a
        /// vertex with a non-finite coordinate or a tetrahedron whose volume
        /// is not positive, naming the first; a solid without tetrahedra is
        /// accepted.
        explicit BRepSolidModeler( TetrahedralSolid< 3 >&& solid );
        BRepSolidModeler( BRepSolidModeler&& other ) noexcept;
        BRepSolidModeler( const BRepSolidModeler& ) = delete;
        BRepSolidModeler& operator=( const BRepSolidModeler& ) = delete;
        ~BRepSolidModeler();

        /// Inserts every point within 1e-6 of the solid as a solid vertex
        /// and remembers the set. An insertion that raises (non-finite
        /// coordinates are refused before any edit) remembers nothing and
        /// keeps what it completed.
        void add_point_set( const PointSet< 3 >& points );

        /// Inserts every edge, clipped to the solid, as solid edges; raises
        /// the solid inserter's BackgroundInsertionException when some edge
        /// cannot be inserted. Failures as in add_point_set.
        void add_curve( const EdgedCurve< 3 >& curve );

        /// Inserts every triangle, clipped to the solid, as solid facets;
        /// failures as in add_curve.
        void add_triangulated_surface( const TriangulatedSurface< 3 >& surface );

        /// Records the volume as a block on the tetrahedra enclosed by the
        /// bounding surfaces (an empty list leaves the choice to the
        /// painter). Raises KernovaException, before painting anything, for
        /// a bounding surface that was not added.
        void paint_volume( const uuid& volume,
                           absl::Span< const uuid > bounding_surfaces );

        /// The model of the whole solid: corners, lines and surfaces where
        /// the solid carries added objects, blocks between them, with the
        /// mappings from the added objects. The solid vertices, edges and
        /// facets that no tetrahedron uses are removed from the solid
        /// first. Errors of the conversion pass through.
        [[nodiscard]] ModelFromMeshes< BRep > build();

        /// The same after deleting from the solid, for good, every
        /// tetrahedron that carries no painted volume (every tetrahedron
        /// when nothing was painted) and what only they used: what was
        /// added outside the painted volumes is in no component.
        [[nodiscard]] ModelFromMeshes< BRep > build_painted_volumes();

        /// The solid with what the insertions and paintings recorded on
        /// it, for inspection.
        [[nodiscard]] const internal::BackgroundSolid& background_solid() const;

    private:
        class Impl;

        /// Raise KernovaException for a moved-from modeller.
        Impl& checked();
        const Impl& checked() const;

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
