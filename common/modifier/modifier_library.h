/*
 * Declares one class per module, each pairing a public static initialize() with a protected
 * do_initialize() that holds the set-up work. initialize() hands the class and its module name to
 * detail::initialize_library, and the set-up of one module may initialise those it needs, so a
 * caller names just the module it wants.
 */
#pragma once

#include <kernova/basic/library.h>

namespace quarn
{
    /// Module "CommonCore".
    class CommonCoreLibrary : public Library
    {
    public:
        // The entry point for callers; do_initialize() is protected so that set-up goes through
        // here.
        static void initialize()
        {
            detail::initialize_library< CommonCoreLibrary >( "CommonCore" );
        }

    protected:
        void do_initialize() override;
    };

    /// Module "CommonModifierCommon": what every mesh editor stands on.
    class CommonModifierCommonLibrary : public Library
    {
    public:
        static void initialize()
        {
            // The string identifies the module and should differ from that of the other classes.
            detail::initialize_library< CommonModifierCommonLibrary >(
              "CommonModifierCommon" );
        }

    protected:
        void do_initialize() override;
    };

    /// Module "CommonModifierEdgedCurve": registers the edged curve editors.
    class CommonModifierEdgedCurveLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< CommonModifierEdgedCurveLibrary >(
              "CommonModifierEdgedCurve" );
        }

    protected:
        void do_initialize() override;
    };

    /// Module "CommonModifierSurface": registers the triangulated surface
    /// editors.
    class CommonModifierSurfaceLibrary : public Library
    {
    public:
        static void initialize()
        {
            detail::initialize_library< CommonModifierSurfaceLibrary >(
              "CommonModifierSurface" );
        }

    protected:
        void do_initialize() override;
    };

    /// Module "CommonModifierSolid": registers the tetrahedral solid editor.
    class CommonModifierSolidLibrary : public Library
    {
    public:
        // Needed before a tetrahedral solid editor is requested from the factory.
        static void initialize()
        {
            detail::initialize_library< CommonModifierSolidLibrary >(
              "CommonModifierSolid" );
        }

    protected:
        void do_initialize() override;
    };
} // namespace quarn
