# The targets that `cmake --install` installs and exports as VLXCommonDocument::<target>:
# the one list that the install rules, the aliases in the build, the package test and
# the README's list go by. Three values a target: its name, the folder of its headers in
# the source tree, and the folder under the installed include/VLXCommonDocument/ that
# holds them.
set(VLX_INSTALLED
    VLXSeam                 Seam/include                                  Seam
    CATHost                 Host/include                                  Host
    CATHostControl          Host/control                                  HostControl
    Vorlix.Core             Runtime/Vorlix.Core/include                   Vorlix.Core
    Vorlix.Sorvik           Runtime/Vorlix.Sorvik/include                 Vorlix.Sorvik
    VLXCommonError          Runtime/VLXCommonError/include                VLXCommonError
    VLXCommonFileAndString  Runtime/VLXCommonFileAndString/include        VLXCommonFileAndString
    VLXCommonFeature        Runtime/VLXCommonFeature/include              VLXCommonFeature
    VLXDataModel            Libraries/DataModel/Include                   DataModel
    VLXKinematicsItf        Kinematics/include                            Kinematics
    VLXCommonDocument       VLXCommon/VLXCommonDocument.m/PublicInterfaces VLXCommonDocument
    VLXKinematics           Kinematics/include                            Kinematics)

# VLX_INSTALLED_TARGETS: the names alone, in the order above.
set(VLX_INSTALLED_TARGETS)
set(vlx_rest ${VLX_INSTALLED})
while(vlx_rest)
  list(POP_FRONT vlx_rest vlx_target vlx_source vlx_folder)
  list(APPEND VLX_INSTALLED_TARGETS ${vlx_target})
endwhile()
unset(vlx_rest)
