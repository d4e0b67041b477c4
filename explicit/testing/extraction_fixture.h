/*
 * Carries a test scene from a regular grid to extracted meshes and gathers the problems found on
 * the way. A scene is built first, then the input surfaces and curves are inserted into its solid,
 * which changes in place, and an extracter reads that solid. The checks return lists of messages,
 * one for the solid and one for the extracted surfaces and curves; an empty list means nothing was
 * reported.
 */
#pragma once

#include <background/solid/background_solid.h>
#include <background/solid/background_solid_inserter.h>
#include <background/solid/testing/inserter_fixture.h>
#include <background/solid/testing/macro_info_check.h>
#include <explicit/explicit_brep_library.h>
#include <explicit/meshes.h>
#include <explicit/meshes_extracterfrom_background_solid.h>
#include <kernova/mesh/helpers/mesh_invariants.h>
#include <memory>
#include <string>
#include <vector>

namespace quarn::explicit_testing
{
    /// A background solid of unit cells over [offset, offset + size], with
    /// the problems found in it (mesh invariants, macro information).
    struct ExtractionSolid
    {
        ExtractionSolid( const std::array< index_t, 3 >& size,
                         const std::array< double, 3 >& offset )
        {
            ExplicitBRepLibrary::initialize();
            auto fixture = test::make_grid_solid(
              size, []( index_t, index_t, index_t ) { return true; } );
            // Shifts every vertex by the same offset, which keeps the cells' shape: with size
            // {2,1,1} and offset {-1,0,0}, x runs from -1 to 1.
            for ( index_t v = 0; v < fixture.solid->nb_vertices(); v++ )
            {
                auto point = fixture.solid->point( v );
                for ( local_index_t c = 0; c < 3; c++ )
                {
                    point.set_value( c, point.value( c ) + offset[c] );
                }
                fixture.builder->set_point( v, point );
            }
            // The move hands over both the solid and its builder, so the shift above has to be
            // finished by now.
            background = test::make_background( std::move( fixture ) );
        }

        internal::BackgroundSolid& solid() { return *background.solid; }

        std::vector< std::string > problems() const
        {
            std::vector< std::string > found;
            // Messages are collected through `found` rather than the return value, so the macro
            // information problems can join the same list.
            quarn::detail::check_mesh_invariants(
              *background.solid, {}, &found, true );
            for ( auto& problem : test::macro_info_problems( *background.solid ) )
            {
                found.push_back( std::move( problem ) );
            }
            return found;
        }

        test::BackgroundFixture background;
    };

    /// Every extraction, in order, and the cleaning of the curves.
    inline void extract_everything(
      internal::MeshesExtracterfromBackgroundSolid& extracter )
    {
        // Cleaning comes last because it works on the curves extracted before it.
        extracter.extract_point_sets();
        extracter.extract_curves();
        extracter.extract_surfaces();
        extracter.clean_curves();
    }

    /// Inserts the surfaces, then the curves, whole; extracts everything
    /// from the solid, cleaning the curves.
    inline internal::MeshesExtracterfromBackgroundSolid insert_and_extract(
      ExtractionSolid& scene, const Meshes& inputs )
    {
        {
            // The block destroys the inserter before the extracter is built on the same solid.
            // Inputs keep ownership of their meshes, as only raw pointers are passed. A second
            // call on the same scene would insert on top of the first.
            internal::BackgroundSolidInserter inserter{ scene.solid() };
            for ( const auto& surface : inputs.surfaces )
            {
                inserter.insert_surface( surface.get() );
            }
            for ( const auto& curve : inputs.curves )
            {
                inserter.insert_curve( curve.get() );
            }
        }
        internal::MeshesExtracterfromBackgroundSolid extracter{ scene.solid(),
                                                                inputs };
        extract_everything( extracter );
        return extracter;
    }

    /// Every mesh invariant problem of the pieces.
    inline std::vector< std::string > piece_problems(
      internal::MeshesExtracterfromBackgroundSolid& extracter )
    {
        // One list gathers the messages of all pieces, surfaces before curves, without recording
        // the id or polygon they came from. Point sets are not checked here.
        std::vector< std::string > found;
        for ( auto& [id, pieces] : extracter.surfaces() )
        {
            for ( auto& [polygon, piece] : pieces )
            {
                quarn::detail::check_mesh_invariants( *piece.mesh, {}, &found );
            }
        }
        for ( auto& [id, curve] : extracter.curves() )
        {
            quarn::detail::check_mesh_invariants( *curve.mesh, {}, &found );
        }
        return found;
    }
} // namespace quarn::explicit_testing
