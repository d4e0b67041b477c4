/*
 * Supports the relaxation of tetrahedral blocks with checks, scratch attributes and quality
 * comparisons. The checks must come before the attributes are created: creation reuses an
 * attribute of the same name and the destructor deletes it, so data stored by someone else under
 * that name would be lost. For a change to some tetrahedra, the smallest current quality gives a
 * threshold, which the new tetrahedra must all exceed.
 */
#include <simplex/solid/detail/block_relaxation.h>

#include <cmath>
#include <common/modifier/brep_geometric_modifier.h>
#include <kernova/basic/attribute_manager.h>
#include <kernova/basic/exception.h>
#include <kernova/geometry/basic_objects.h>
#include <kernova/model/brep.h>
#include <kernova/model/components/block.h>
#include <limits>
#include <simplex/solid/relax_blocks.h>
#include <vector>

namespace
{
    // The check, the creation and the deletion all go through these names, so a new scratch
    // attribute has to be added in all three places.
    constexpr std::string_view RELAXATION_STAMP = "stamp";
    constexpr std::string_view RELAXATION_FIXED = "fixed";
    constexpr std::string_view RELAXATION_QUALITY = "quality";

    void check_attribute_free( const quarn::AttributeManager& manager,
                               std::string_view operation,
                               const quarn::Block< 3 >& block,
                               std::string_view kind,
                               std::string_view name )
    {
        if ( manager.attribute_exists( name ) )
        {
            throw quarn::KernovaException( "[", operation, "] Block ",
              block.id().string(), " mesh already holds a ", kind,
              " attribute \"", name,
              "\", which the relaxation would overwrite and delete" );
        }
    }

    void check_relaxed_vertices( const quarn::BRep& model,
                                 const quarn::BRepGeometricModifier& modifier,
                                 const quarn::Block< 3 >& block,
                                 const quarn::TetrahedralSolid< 3 >& mesh,
                                 std::string_view operation )
    {
        // A vertex belongs to many tetrahedra; the flag has it checked once.
        std::vector< bool > checked( mesh.nb_vertices(), false );
        for ( quarn::index_t t = 0; t < mesh.nb_polyhedra(); t++ )
        {
            // Vertices used by inactive tetrahedra alone are skipped, so they may lack a unique
            // vertex or hold any coordinate without being refused.
            if ( !modifier.is_tetrahedron_active( block, t ) )
            {
                continue;
            }
            for ( const auto vertex : mesh.polyhedron_vertices( t ) )
            {
                if ( checked[vertex] )
                {
                    continue;
                }
                checked[vertex] = true;
                const auto& point = mesh.point( vertex );
                for ( const quarn::local_index_t c : { 0, 1, 2 } )
                {
                    // Refuses infinities as well as not-a-number, before either can spread through
                    // the quality computations.
                    if ( !std::isfinite( point.value( c ) ) )
                    {
                        throw quarn::KernovaException( "[", operation,
                          "] Block ", block.id().string(), " mesh vertex ",
                          vertex, " has a non-finite coordinate" );
                    }
                }
                if ( model.unique_vertex( { block.component_id(), vertex } ) ==
                     quarn::NO_ID )
                {
                    throw quarn::KernovaException( "[", operation, "] Block ",
                      block.id().string(), " mesh vertex ", vertex,
                      " has no unique vertex" );
                }
            }
        }
    }
} // namespace

namespace quarn::detail
{
    double smallest_tetrahedron_quality( const TetrahedralSolid< 3 >& mesh,
                                         absl::Span< const index_t > tetrahedra )
    {
        // Also the result for an empty list, or when no quality is a number.
        auto smallest = std::numeric_limits< double >::max();
        for ( const auto tetrahedron : tetrahedra )
        {
            const auto quality =
              tetrahedron_quality( mesh.tetrahedron( tetrahedron ) );
            // Not a number compares false: it does not lower the minimum.
            if ( quality < smallest )
            {
                smallest = quality;
            }
        }
        return smallest;
    }

    // Asks for a gain of one percent of the magnitude: 0.5 gives 0.505 and -0.5 gives -0.495.
    // Without the absolute value, -0.5 would give -0.505 and let a worse quality through. For 0
    // the threshold stays 0, and the largest double overflows to infinity, which no quality
    // exceeds.
    double improvement_threshold( double smallest_quality )
    {
        return smallest_quality + 0.01 * std::abs( smallest_quality );
    }

    bool are_qualities_above( absl::Span< const Tetrahedron > tetrahedra,
                              double threshold )
    {
        for ( const auto& tetrahedron : tetrahedra )
        {
            // Written as a negation so that a quality that is not a number is refused; testing for
            // "<=" would let it pass. A quality equal to the threshold is refused too, and an
            // empty list is accepted.
            if ( !( tetrahedron_quality( tetrahedron ) > threshold ) )
            {
                return false;
            }
        }
        return true;
    }

    void check_relaxed_blocks( const BRep& model,
                               const BRepGeometricModifier& modifier,
                               std::string_view operation )
    {
        for ( const auto& block : model.blocks() )
        {
            // Throws std::bad_cast when a block mesh is not tetrahedral, so the caller has to make
            // sure of the type first.
            const auto& mesh =
              dynamic_cast< const TetrahedralSolid< 3 >& >( block.get_mesh() );
            const auto& vertices = mesh.vertex_attribute_manager();
            const auto& polyhedra = mesh.polyhedron_attribute_manager();
            check_attribute_free(
              vertices, operation, block, "vertex", RELAXATION_STAMP );
            check_attribute_free(
              vertices, operation, block, "vertex", RELAXATION_FIXED );
            check_attribute_free(
              polyhedra, operation, block, "polyhedron", RELAXATION_STAMP );
            check_attribute_free(
              polyhedra, operation, block, "polyhedron", RELAXATION_QUALITY );
            check_relaxed_vertices( model, modifier, block, mesh, operation );
        }
    }

    BlockRelaxationAttributes::BlockRelaxationAttributes(
      const TetrahedralSolid< 3 >& mesh, bool with_fixed )
      : mesh_( mesh ), with_fixed_( with_fixed )
    {
        // The destructor does not run when a constructor throws, so the attributes already created
        // are removed here. If creating the quality attribute fails, for example, the stamps would
        // otherwise stay on the mesh.
        try
        {
            auto& vertices = mesh.vertex_attribute_manager();
            vertex_stamp_ = vertices.find_or_create_attribute<
              VariableAttribute, unsigned int >( RELAXATION_STAMP, 0u );
            if ( with_fixed )
            {
                fixed_ = vertices.find_or_create_attribute< VariableAttribute,
                                                            bool >(
                  RELAXATION_FIXED, false );
            }
            quality_ =
              mesh.polyhedron_attribute_manager()
                .find_or_create_attribute< VariableAttribute, double >(
                  RELAXATION_QUALITY, 0. );
        }
        catch ( ... )
        {
            delete_attributes();
            throw;
        }
    }

    void BlockRelaxationAttributes::delete_attributes()
    {
        auto& vertices = mesh_.vertex_attribute_manager();
        vertices.delete_attribute( RELAXATION_STAMP );
        // Follows the constructor's flag, so an attribute this object did not ask for is left
        // alone.
        if ( with_fixed_ )
        {
            vertices.delete_attribute( RELAXATION_FIXED );
        }
        mesh_.polyhedron_attribute_manager().delete_attribute(
          RELAXATION_QUALITY );
    }

    BlockRelaxationAttributes::~BlockRelaxationAttributes()
    {
        // The attributes live on the mesh, which therefore has to outlast this object.
        delete_attributes();
    }
} // namespace quarn::detail
