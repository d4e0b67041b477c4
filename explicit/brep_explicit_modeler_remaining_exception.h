#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <kernova/model/brep.h>
#include <kernova/model/mapping.h>
#include <string_view>
#include <vector>

namespace quarn
{
    /// Raised by the explicit build when an iteration resolves none of its
    /// crossing groups. Carries the model of the stored meshes as they stand,
    /// its mappings, and the elements still crossing, per model mesh.
    class BRepExplicitModelerRemainingException : public KernovaException
    {
    public:
        using ElementLists = absl::flat_hash_map< uuid, std::vector< index_t > >;

        BRepExplicitModelerRemainingException( BRep model_in,
                                               ModelMappings mappings_in,
                                               ElementLists surface_polygons_in,
                                               ElementLists curve_edges_in,
                                               ElementLists point_set_points_in );
        /// The refusal of `other`, its message followed by `detail`, with
        /// the model, mappings and elements moved from it.
        BRepExplicitModelerRemainingException(
          BRepExplicitModelerRemainingException&& other, std::string_view detail );
        /// Copies clone the model (an exception object may be copied when
        /// thrown or stored).
        BRepExplicitModelerRemainingException(
          const BRepExplicitModelerRemainingException& other );
        BRepExplicitModelerRemainingException(
          BRepExplicitModelerRemainingException&& ) noexcept;
        BRepExplicitModelerRemainingException& operator=(
          BRepExplicitModelerRemainingException&& ) noexcept;
        ~BRepExplicitModelerRemainingException() override;

        BRep model;
        ModelMappings mappings;
        ElementLists surface_polygons;
        ElementLists curve_edges;
        ElementLists point_set_points;
    };
} // namespace quarn
