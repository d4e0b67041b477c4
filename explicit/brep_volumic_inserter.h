#pragma once

#include <absl/types/span.h>
#include <conversion/brep_topology_rebuilder.h>
#include <memory>
#include <string_view>

namespace quarn
{
    class BRep;
} // namespace quarn

namespace quarn
{
    /// Cuts the blocks of a model along isosurfaces of scalar fields given on
    /// the block mesh vertices: each insertion refines the block meshes so
    /// that its isosurfaces run along mesh facets, and building rebuilds the
    /// model so that the blocks are split along those facets into new blocks
    /// and surfaces.
    ///
    /// Needs the module "ExplicitBRep" initialised. Used by one thread at a
    /// time; distinct inserters share nothing. A moved-from inserter refuses
    /// every call but destruction with KernovaException.
    class BRepVolumicInserter
    {
    public:
        /// Takes the model over. Every block must be meshed with tetrahedra:
        /// the background model's refusals are raised before the model is
        /// taken.
        explicit BRepVolumicInserter( BRep&& model );
        BRepVolumicInserter( BRepVolumicInserter&& other ) noexcept;
        BRepVolumicInserter( const BRepVolumicInserter& ) = delete;
        BRepVolumicInserter& operator=( const BRepVolumicInserter& ) = delete;
        ~BRepVolumicInserter();

        /// Splits every block edge whose end values of the named double
        /// vertex attribute (interpolable, on every block) bracket an
        /// isovalue, and records the insertion. Refuses a non-finite
        /// isovalue before any edit; the background model inserter's
        /// refusals also come before any edit. An insertion that raises
        /// records nothing. Raises KernovaException after a build.
        void add_scalar_isovalues( std::string_view attribute_name,
                                   absl::Span< const double > isovalues );

        /// The model rebuilt with every block split along the block facets
        /// whose vertices all carry one isovalue of an insertion, with its
        /// mappings. Gives a result once: raises KernovaException when
        /// nothing was inserted or after a build. Every check runs before
        /// the model is taken out, so a refused build leaves the inserter
        /// usable; errors of the rebuild pass through.
        [[nodiscard]] BRepRebuildResult build() const;

    private:
        class Impl;

        /// Raises KernovaException for a moved-from inserter.
        Impl& checked() const;

    private:
        std::unique_ptr< Impl > impl_;
    };
} // namespace quarn
