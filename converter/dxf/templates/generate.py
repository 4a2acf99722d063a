#!/usr/bin/python3
"""Writes the four fixed DXF templates of the writer, one DXF line per file line.

The drawing's fixed text (HEADER, CLASSES, the symbol tables, BLOCKS, OBJECTS) is kept
here in a compact notation and expanded once into the .txt files beside this script,
which the build embeds. Run it again only when the notation below changes:

    /usr/bin/python3 converter/dxf/templates/generate.py

Notation: a record is its pairs "code=value" separated by "; ", each pair two DXF
lines (the code right-aligned in three characters, then the value as written; an
empty value is an empty line). A HEADER run lists variables separated by "; ": the
name in backticks stands for the pair 9=name, its value pairs follow separated by
blanks. Values are literal text and never reformatted.
"""
import os
import re
import sys

# HEADER: one entry per run, with its first and last line in template A.
HEADER_RUNS = [
    ('Section opening (lines 0-3)',
     '0=SECTION; 2=HEADER'),
    ('Version and code page (lines 4-15)',
     '`$ACADVER` 1=AC1015; `$ACADMAINTVER` 70=6; `$DWGCODEPAGE` 3=ANSI_1252'),
    ('Insertion base, extents and limits (lines 16-51)',
     '`$INSBASE` 10=0.0 20=0.0 30=0.0; `$EXTMIN` 10=1e+20 20=1e+20 30=1e+20; `$EXTMAX` 10=-1e+20 20=-1e+20 30=-1e+20; `$LIMMIN` 10=0.0 20=0.0; `$LIMMAX` 10=420.0 20=297.0'),
    ('Drawing modes and current properties (lines 52-111)',
     '`$ORTHOMODE` 70=0; `$REGENMODE` 70=1; `$FILLMODE` 70=1; `$QTEXTMODE` 70=0; `$MIRRTEXT` 70=1; `$LTSCALE` 40=1.0; `$ATTMODE` 70=1; `$TEXTSIZE` 40=2.5; `$TRACEWID` 40=1.0; `$TEXTSTYLE` 7=Standard; `$CLAYER` 8=0; `$CELTYPE` 6=ByLayer; `$CECOLOR` 62=256; `$CELTSCALE` 40=1.0; `$DISPSILH` 70=0'),
    ('Dimension variables (lines 112-379)',
     '`$DIMSCALE` 40=1.0; `$DIMASZ` 40=2.5; `$DIMEXO` 40=0.625; `$DIMDLI` 40=3.75; `$DIMRND` 40=0.0; `$DIMDLE` 40=0.0; `$DIMEXE` 40=1.25; `$DIMTP` 40=0.0; `$DIMTM` 40=0.0; `$DIMTXT` 40=2.5; `$DIMCEN` 40=2.5; `$DIMTSZ` 40=0.0; `$DIMTOL` 70=0; `$DIMLIM` 70=0; `$DIMTIH` 70=0; `$DIMTOH` 70=0; `$DIMSE1` 70=0; `$DIMSE2` 70=0; `$DIMTAD` 70=1; `$DIMZIN` 70=8; `$DIMBLK` 1=; `$DIMASO` 70=1; `$DIMSHO` 70=1; `$DIMPOST` 1=; `$DIMAPOST` 1=; `$DIMALT` 70=0; `$DIMALTD` 70=3; `$DIMALTF` 40=0.03937007874; `$DIMLFAC` 40=1.0; `$DIMTOFL` 70=1; `$DIMTVP` 40=0.0; `$DIMTIX` 70=0; `$DIMSOXD` 70=0; `$DIMSAH` 70=0; `$DIMBLK1` 1=; `$DIMBLK2` 1=; `$DIMSTYLE` 2=ISO-25; `$DIMCLRD` 70=0; `$DIMCLRE` 70=0; `$DIMCLRT` 70=0; `$DIMTFAC` 40=1.0; `$DIMGAP` 40=0.625; `$DIMJUST` 70=0; `$DIMSD1` 70=0; `$DIMSD2` 70=0; `$DIMTOLJ` 70=0; `$DIMTZIN` 70=8; `$DIMALTZ` 70=0; `$DIMALTTZ` 70=0; `$DIMUPT` 70=0; `$DIMDEC` 70=2; `$DIMTDEC` 70=2; `$DIMALTU` 70=2; `$DIMALTTD` 70=3; `$DIMTXSTY` 7=Standard; `$DIMAUNIT` 70=0; `$DIMADEC` 70=0; `$DIMALTRND` 40=0.0; `$DIMAZIN` 70=0; `$DIMDSEP` 70=44; `$DIMATFIT` 70=3; `$DIMFRAC` 70=0; `$DIMLDRBLK` 1=; `$DIMLUNIT` 70=2; `$DIMLWD` 70=-2; `$DIMLWE` 70=-2; `$DIMTMOVE` 70=0'),
    ('Units, menu and drawing-aid defaults (lines 380-443)',
     '`$LUNITS` 70=2; `$LUPREC` 70=4; `$SKETCHINC` 40=1.0; `$FILLETRAD` 40=10.0; `$AUNITS` 70=0; `$AUPREC` 70=2; `$MENU` 1=.; `$ELEVATION` 40=0.0; `$PELEVATION` 40=0.0; `$THICKNESS` 40=0.0; `$LIMCHECK` 70=0; `$CHAMFERA` 40=0.0; `$CHAMFERB` 40=0.0; `$CHAMFERC` 40=0.0; `$CHAMFERD` 40=0.0; `$SKPOLY` 70=0'),
    ('Dates and timers (lines 444-471)',
     '`$TDCREATE` 40=2461265.626689815; `$TDUCREATE` 40=2458532.153996898; `$TDUPDATE` 40=2461265.626689815; `$TDUUPDATE` 40=2458532.1544311; `$TDINDWG` 40=0.0; `$TDUSRTIMER` 40=0.0; `$USRTIMER` 70=1'),
    ('Angles, points, polylines, splines, handle seed and surfaces (lines 472-527)',
     '`$ANGBASE` 50=0.0; `$ANGDIR` 70=0; `$PDMODE` 70=0; `$PDSIZE` 40=0.0; `$PLINEWID` 40=0.0; `$SPLFRAME` 70=0; `$SPLINETYPE` 70=6; `$SPLINESEGS` 70=8; `$HANDSEED` 5=__HANDSEED__; `$SURFTAB1` 70=6; `$SURFTAB2` 70=6; `$SURFTYPE` 70=6; `$SURFU` 70=6; `$SURFV` 70=6'),
    ('Model space coordinate system (lines 528-615)',
     '`$UCSBASE` 2=; `$UCSNAME` 2=; `$UCSORG` 10=0.0 20=0.0 30=0.0; `$UCSXDIR` 10=1.0 20=0.0 30=0.0; `$UCSYDIR` 10=0.0 20=1.0 30=0.0; `$UCSORTHOREF` 2=; `$UCSORTHOVIEW` 70=0; `$UCSORGTOP` 10=0.0 20=0.0 30=0.0; `$UCSORGBOTTOM` 10=0.0 20=0.0 30=0.0; `$UCSORGLEFT` 10=0.0 20=0.0 30=0.0; `$UCSORGRIGHT` 10=0.0 20=0.0 30=0.0; `$UCSORGFRONT` 10=0.0 20=0.0 30=0.0; `$UCSORGBACK` 10=0.0 20=0.0 30=0.0'),
    ('Paper space coordinate system (lines 616-703)',
     '`$PUCSBASE` 2=; `$PUCSNAME` 2=; `$PUCSORG` 10=0.0 20=0.0 30=0.0; `$PUCSXDIR` 10=1.0 20=0.0 30=0.0; `$PUCSYDIR` 10=0.0 20=1.0 30=0.0; `$PUCSORTHOREF` 2=; `$PUCSORTHOVIEW` 70=0; `$PUCSORGTOP` 10=0.0 20=0.0 30=0.0; `$PUCSORGBOTTOM` 10=0.0 20=0.0 30=0.0; `$PUCSORGLEFT` 10=0.0 20=0.0 30=0.0; `$PUCSORGRIGHT` 10=0.0 20=0.0 30=0.0; `$PUCSORGFRONT` 10=0.0 20=0.0 30=0.0; `$PUCSORGBACK` 10=0.0 20=0.0 30=0.0'),
    ('User variables (lines 704-743)',
     '`$USERI1` 70=0; `$USERI2` 70=0; `$USERI3` 70=0; `$USERI4` 70=0; `$USERI5` 70=0; `$USERR1` 40=0.0; `$USERR2` 40=0.0; `$USERR3` 40=0.0; `$USERR4` 40=0.0; `$USERR5` 40=0.0'),
    ('Views, shading, paper space and spatial index (lines 744-823)',
     '`$WORLDVIEW` 70=1; `$SHADEDGE` 70=3; `$SHADEDIF` 70=70; `$TILEMODE` 70=1; `$MAXACTVP` 70=64; `$PINSBASE` 10=0.0 20=0.0 30=0.0; `$PLIMCHECK` 70=0; `$PEXTMIN` 10=1e+20 20=1e+20 30=1e+20; `$PEXTMAX` 10=-1e+20 20=-1e+20 30=-1e+20; `$PLIMMIN` 10=0.0 20=0.0; `$PLIMMAX` 10=420.0 20=297.0; `$UNITMODE` 70=0; `$VISRETAIN` 70=1; `$PLINEGEN` 70=0; `$PSLTSCALE` 70=1; `$TREEDEPTH` 70=3020'),
    ('Multiline style, measurement, line weights, insertion units, plot styles and identities (lines 824-903)',
     '`$CMLSTYLE` 2=Standard; `$CMLJUST` 70=0; `$CMLSCALE` 40=20.0; `$PROXYGRAPHICS` 70=1; `$MEASUREMENT` 70=1; `$CELWEIGHT` 370=-1; `$ENDCAPS` 280=0; `$JOINSTYLE` 280=0; `$LWDISPLAY` 290=0; `$INSUNITS` 70=1; `$HYPERLINKBASE` 1=; `$STYLESHEET` 1=; `$XEDIT` 290=1; `$CEPSNTYPE` 380=0; `$PSTYLEMODE` 290=1; `$FINGERPRINTGUID` 2={901E6446-C8CA-4381-B5FE-8494D931A798}; `$VERSIONGUID` 2={4B5A3BC4-57FB-4960-955B-D909E47DC28A}; `$EXTNAMES` 290=1; `$PSVPSCALE` 40=0.0; `$OLESTARTUP` 290=0'),
    ('Section close (lines 904-905)',
     '0=ENDSEC'),
]

# CLASS records: record name, class name, application, 90, 280, 281.
CLASSES = [
    ('ACDBDICTIONARYWDFLT', 'AcDbDictionaryWithDefault', 'ObjectDBX Classes', '0', '0', '0'),
    ('SUN', 'AcDbSun', 'SCENEOE', '1153', '0', '0'),
    ('VISUALSTYLE', 'AcDbVisualStyle', 'ObjectDBX Classes', '4095', '0', '0'),
    ('MATERIAL', 'AcDbMaterial', 'ObjectDBX Classes', '1153', '0', '0'),
    ('SCALE', 'AcDbScale', 'ObjectDBX Classes', '1153', '0', '0'),
    ('TABLESTYLE', 'AcDbTableStyle', 'ObjectDBX Classes', '4095', '0', '0'),
    ('MLEADERSTYLE', 'AcDbMLeaderStyle', 'ACDB_MLEADERSTYLE_CLASS', '4095', '0', '0'),
    ('DICTIONARYVAR', 'AcDbDictionaryVar', 'ObjectDBX Classes', '0', '0', '0'),
    ('CELLSTYLEMAP', 'AcDbCellStyleMap', 'ObjectDBX Classes', '1152', '0', '0'),
    ('MENTALRAYRENDERSETTINGS', 'AcDbMentalRayRenderSettings', 'SCENEOE', '1024', '0', '0'),
    ('ACDBDETAILVIEWSTYLE', 'AcDbDetailViewStyle', 'ObjectDBX Classes', '1025', '0', '0'),
    ('ACDBSECTIONVIEWSTYLE', 'AcDbSectionViewStyle', 'ObjectDBX Classes', '1025', '0', '0'),
    ('RASTERVARIABLES', 'AcDbRasterVariables', 'ISM', '0', '0', '0'),
    ('ACDBPLACEHOLDER', 'AcDbPlaceHolder', 'ObjectDBX Classes', '0', '0', '0'),
    ('LAYOUT', 'AcDbLayout', 'ObjectDBX Classes', '0', '0', '0'),
]

# Template A after CLASSES: TABLES, VPORT, LTYPE; the LAYER head is added by hand.
TABLES_HEAD = [
    ('Start of the TABLES section',
     '0=SECTION; 2=TABLES'),
    ('VPORT table head',
     '0=TABLE; 2=VPORT; 5=8; 330=0; 100=AcDbSymbolTable; 70=1'),
    ('Active viewport',
     '0=VPORT; 5=23; 330=8; 100=AcDbSymbolTableRecord; 100=AcDbViewportTableRecord; 2=*Active; 70=0; 10=0.0; 20=0.0; 11=1.0; 21=1.0; 12=0.0; 22=0.0; 13=0.0; 23=0.0; 14=0.5; 24=0.5; 15=0.5; 25=0.5; 16=0.0; 26=0.0; 36=1.0; 17=0.0; 27=0.0; 37=0.0; 40=1000.0; 41=1.34; 42=50.0; 43=0.0; 44=0.0; 50=0.0; 51=0.0; 71=0; 72=1000; 73=1; 74=3; 75=0; 76=0; 77=0; 78=0; 281=0; 65=0; 146=0.0'),
    ('End of the VPORT table',
     '0=ENDTAB'),
    ('LTYPE table head',
     '0=TABLE; 2=LTYPE; 5=2; 330=0; 100=AcDbSymbolTable; 70=3'),
    ('Line type ByBlock',
     '0=LTYPE; 5=24; 330=2; 100=AcDbSymbolTableRecord; 100=AcDbLinetypeTableRecord; 2=ByBlock; 70=0; 3=; 72=65; 73=0; 40=0.0'),
    ('Line type ByLayer',
     '0=LTYPE; 5=25; 330=2; 100=AcDbSymbolTableRecord; 100=AcDbLinetypeTableRecord; 2=ByLayer; 70=0; 3=; 72=65; 73=0; 40=0.0'),
    ('Line type Continuous',
     '0=LTYPE; 5=26; 330=2; 100=AcDbSymbolTableRecord; 100=AcDbLinetypeTableRecord; 2=Continuous; 70=0; 3=; 72=65; 73=0; 40=0.0'),
    ('End of the LTYPE table',
     '0=ENDTAB'),
]

# Template B: the two fixed LAYER records.
FIXED_LAYERS = [
    ('Fixed layer "0"',
     '0=LAYER; 5=27; 330=1; 100=AcDbSymbolTableRecord; 100=AcDbLayerTableRecord; 2=0; 70=0; 62=7; 6=Continuous; 370=-3; 390=13'),
    ('Fixed layer "Defpoints"',
     '0=LAYER; 5=28; 330=1; 100=AcDbSymbolTableRecord; 100=AcDbLayerTableRecord; 2=Defpoints; 70=0; 62=7; 6=Continuous; 290=0; 370=-3; 390=13'),
]

# Template C: end of LAYER, the other tables, BLOCKS.
TABLES_TAIL = [
    ('End of the LAYER table',
     '0=ENDTAB'),
    ('STYLE table head',
     '0=TABLE; 2=STYLE; 5=5; 330=0; 100=AcDbSymbolTable; 70=1'),
    ('Text style "Standard"',
     '0=STYLE; 5=29; 330=5; 100=AcDbSymbolTableRecord; 100=AcDbTextStyleTableRecord; 2=Standard; 70=0; 40=0.0; 41=1.0; 50=0.0; 71=0; 42=2.5; 3=txt; 4='),
    ('End of the STYLE table',
     '0=ENDTAB'),
    ('VIEW table head, without entries',
     '0=TABLE; 2=VIEW; 5=7; 330=0; 100=AcDbSymbolTable; 70=0'),
    ('End of the VIEW table',
     '0=ENDTAB'),
    ('UCS table head, without entries',
     '0=TABLE; 2=UCS; 5=6; 330=0; 100=AcDbSymbolTable; 70=0'),
    ('End of the UCS table',
     '0=ENDTAB'),
    ('APPID table head',
     '0=TABLE; 2=APPID; 5=3; 330=0; 100=AcDbSymbolTable; 70=3'),
    ('Registered application "ACAD"',
     '0=APPID; 5=2A; 330=3; 100=AcDbSymbolTableRecord; 100=AcDbRegAppTableRecord; 2=ACAD; 70=0'),
    ('Registered application "HATCHBACKGROUNDCOLOR"',
     '0=APPID; 5=2F; 330=3; 100=AcDbSymbolTableRecord; 100=AcDbRegAppTableRecord; 2=HATCHBACKGROUNDCOLOR; 70=0'),
    ('Registered application "EZDXF"',
     '0=APPID; 5=30; 330=3; 100=AcDbSymbolTableRecord; 100=AcDbRegAppTableRecord; 2=EZDXF; 70=0'),
    ('End of the APPID table',
     '0=ENDTAB'),
    ('DIMSTYLE table head',
     '0=TABLE; 2=DIMSTYLE; 5=4; 330=0; 100=AcDbSymbolTable; 70=1; 100=AcDbDimStyleTable'),
    ('Dimension style "Standard"',
     '0=DIMSTYLE; 105=2B; 330=4; 100=AcDbSymbolTableRecord; 100=AcDbDimStyleTableRecord; 2=Standard; 70=0; 3=; 4=; 40=1.0; 41=2.5; 42=0.625; 43=3.75; 44=1.25; 45=0.0; 46=0.0; 47=0.0; 48=0.0; 140=2.5; 141=2.5; 142=0.0; 143=0.03937007874; 144=1.0; 145=0.0; 146=1.0; 147=0.625; 148=0.0; 71=0; 72=0; 73=0; 74=0; 75=0; 76=0; 77=1; 78=8; 79=3; 170=0; 171=3; 172=1; 173=0; 174=0; 175=0; 176=0; 177=0; 178=0; 179=2; 271=2; 272=2; 273=2; 274=3; 275=0; 276=0; 277=2; 278=44; 279=0; 280=0; 281=0; 282=0; 283=0; 284=8; 285=0; 286=0; 288=0; 289=3; 371=-2; 372=-2'),
    ('End of the DIMSTYLE table',
     '0=ENDTAB'),
    ('BLOCK_RECORD table head',
     '0=TABLE; 2=BLOCK_RECORD; 5=9; 330=0; 100=AcDbSymbolTable; 70=2'),
    ('Block record "*Model_Space"',
     '0=BLOCK_RECORD; 5=17; 330=9; 100=AcDbSymbolTableRecord; 100=AcDbBlockTableRecord; 2=*Model_Space; 340=1A'),
    ('Block record "*Paper_Space"',
     '0=BLOCK_RECORD; 5=1B; 330=9; 100=AcDbSymbolTableRecord; 100=AcDbBlockTableRecord; 2=*Paper_Space; 340=1E'),
    ('End of the BLOCK_RECORD table',
     '0=ENDTAB'),
    ('End of the TABLES section',
     '0=ENDSEC'),
    ('BLOCKS section head',
     '0=SECTION; 2=BLOCKS'),
    ('Block begin of "*Model_Space"',
     '0=BLOCK; 5=18; 330=17; 100=AcDbEntity; 8=0; 100=AcDbBlockBegin; 2=*Model_Space; 70=0; 10=0.0; 20=0.0; 30=0.0; 3=*Model_Space; 1='),
    ('Block end of "*Model_Space"',
     '0=ENDBLK; 5=19; 330=17; 100=AcDbEntity; 8=0; 100=AcDbBlockEnd'),
    ('Block begin of "*Paper_Space"',
     '0=BLOCK; 5=1C; 330=1B; 100=AcDbEntity; 8=0; 100=AcDbBlockBegin; 2=*Paper_Space; 70=0; 10=0.0; 20=0.0; 30=0.0; 3=*Paper_Space; 1='),
    ('Block end of "*Paper_Space"',
     '0=ENDBLK; 5=1D; 330=1B; 100=AcDbEntity; 8=0; 100=AcDbBlockEnd'),
    ('End of the BLOCKS section',
     '0=ENDSEC'),
]

# Objects template: dictionaries and layouts, then materials, styles, variables, EOF.
OBJECTS = [
    ('Start of the OBJECTS section',
     '0=SECTION; 2=OBJECTS'),
    ('Root dictionary, handle A, owner 0 (none), twelve entries',
     '0=DICTIONARY; 5=A; 330=0; 100=AcDbDictionary; 281=1; 3=ACAD_COLOR; 350=B; 3=ACAD_GROUP; 350=C; 3=ACAD_LAYOUT; 350=D; 3=ACAD_MATERIAL; 350=E; 3=ACAD_MLEADERSTYLE; 350=F; 3=ACAD_MLINESTYLE; 350=10; 3=ACAD_PLOTSETTINGS; 350=11; 3=ACAD_PLOTSTYLENAME; 350=12; 3=ACAD_SCALELIST; 350=14; 3=ACAD_TABLESTYLE; 350=15; 3=ACAD_VISUALSTYLE; 350=16; 3=EZDXF_META; 350=2D'),
    ('Colour dictionary "ACAD_COLOR", empty',
     '0=DICTIONARY; 5=B; 330=A; 100=AcDbDictionary; 281=1'),
    ('Group dictionary "ACAD_GROUP", empty',
     '0=DICTIONARY; 5=C; 330=A; 100=AcDbDictionary; 281=1'),
    ('Layout dictionary "ACAD_LAYOUT"',
     '0=DICTIONARY; 5=D; 330=A; 100=AcDbDictionary; 281=1; 3=Model; 350=1A; 3=Layout1; 350=1E'),
    ('Material dictionary "ACAD_MATERIAL"',
     '0=DICTIONARY; 5=E; 330=A; 100=AcDbDictionary; 281=1; 3=ByBlock; 350=1F; 3=ByLayer; 350=20; 3=Global; 350=21'),
    ('Multileader style dictionary "ACAD_MLEADERSTYLE"',
     '0=DICTIONARY; 5=F; 330=A; 100=AcDbDictionary; 281=1; 3=Standard; 350=2C'),
    ('Multiline style dictionary "ACAD_MLINESTYLE"',
     '0=DICTIONARY; 5=10; 330=A; 100=AcDbDictionary; 281=1; 3=Standard; 350=22'),
    ('Plot settings dictionary "ACAD_PLOTSETTINGS", empty',
     '0=DICTIONARY; 5=11; 330=A; 100=AcDbDictionary; 281=1'),
    ('Plot-style dictionary "ACAD_PLOTSTYLENAME"',
     '0=ACDBDICTIONARYWDFLT; 5=12; 330=A; 100=AcDbDictionary; 281=1; 3=Normal; 350=13; 100=AcDbDictionaryWithDefault; 340=13'),
    ('Plot style "Normal"',
     '0=ACDBPLACEHOLDER; 5=13; 330=12'),
    ('Scale list dictionary "ACAD_SCALELIST", empty',
     '0=DICTIONARY; 5=14; 330=A; 100=AcDbDictionary; 281=1'),
    ('Table style dictionary "ACAD_TABLESTYLE", empty',
     '0=DICTIONARY; 5=15; 330=A; 100=AcDbDictionary; 281=1'),
    ('Visual style dictionary "ACAD_VISUALSTYLE", empty',
     '0=DICTIONARY; 5=16; 330=A; 100=AcDbDictionary; 281=1'),
    ('Model layout "Model", for the model-space block record 17',
     '0=LAYOUT; 5=1A; 330=D; 100=AcDbPlotSettings; 1=; 4=A3; 6=; 40=7.5; 41=20.0; 42=7.5; 43=20.0; 44=420.0; 45=297.0; 46=0.0; 47=0.0; 48=0.0; 49=0.0; 140=0.0; 141=0.0; 142=1.0; 143=1.0; 70=1024; 72=1; 73=0; 74=5; 7=; 75=16; 76=0; 77=2; 78=300; 147=1.0; 148=0.0; 149=0.0; 100=AcDbLayout; 1=Model; 70=1; 71=0; 10=0.0; 20=0.0; 11=420.0; 21=297.0; 12=0.0; 22=0.0; 32=0.0; 14=1e+20; 24=1e+20; 34=1e+20; 15=-1e+20; 25=-1e+20; 35=-1e+20; 146=0.0; 13=0.0; 23=0.0; 33=0.0; 16=1.0; 26=0.0; 36=0.0; 17=0.0; 27=1.0; 37=0.0; 76=1; 330=17'),
    ('Paper layout "Layout1", for the paper-space block record 1B',
     '0=LAYOUT; 5=1E; 330=D; 100=AcDbPlotSettings; 1=; 4=A3; 6=; 40=7.5; 41=20.0; 42=7.5; 43=20.0; 44=420.0; 45=297.0; 46=0.0; 47=0.0; 48=0.0; 49=0.0; 140=0.0; 141=0.0; 142=1.0; 143=1.0; 70=0; 72=1; 73=0; 74=5; 7=; 75=16; 76=0; 77=2; 78=300; 147=1.0; 148=0.0; 149=0.0; 100=AcDbLayout; 1=Layout1; 70=1; 71=1; 10=0.0; 20=0.0; 11=420.0; 21=297.0; 12=0.0; 22=0.0; 32=0.0; 14=1e+20; 24=1e+20; 34=1e+20; 15=-1e+20; 25=-1e+20; 35=-1e+20; 146=0.0; 13=0.0; 23=0.0; 33=0.0; 16=1.0; 26=0.0; 36=0.0; 17=0.0; 27=1.0; 37=0.0; 76=1; 330=1B'),
    ('Material "ByBlock"',
     '0=MATERIAL; 5=1F; 102={ACAD_REACTORS; 330=E; 102=}; 330=E; 100=AcDbMaterial; 1=ByBlock; 2=; 70=0; 40=1.0; 71=1; 41=1.0; 91=-1023410177; 42=1.0; 72=1; 3=; 73=1; 74=1; 75=1; 44=0.5; 73=0; 45=1.0; 46=1.0; 77=1; 4=; 78=1; 79=1; 170=1; 48=1.0; 171=1; 6=; 172=1; 173=1; 174=1; 140=1.0; 141=1.0; 175=1; 7=; 176=1; 177=1; 178=1; 143=1.0; 179=1; 8=; 270=1; 271=1; 272=1; 145=1.0; 146=1.0; 273=1; 9=; 274=1; 275=1; 276=1; 42=1.0; 72=1; 3=; 73=1; 74=1; 75=1; 94=63'),
    ('Material "ByLayer"',
     '0=MATERIAL; 5=20; 102={ACAD_REACTORS; 330=E; 102=}; 330=E; 100=AcDbMaterial; 1=ByLayer; 2=; 70=0; 40=1.0; 71=1; 41=1.0; 91=-1023410177; 42=1.0; 72=1; 3=; 73=1; 74=1; 75=1; 44=0.5; 73=0; 45=1.0; 46=1.0; 77=1; 4=; 78=1; 79=1; 170=1; 48=1.0; 171=1; 6=; 172=1; 173=1; 174=1; 140=1.0; 141=1.0; 175=1; 7=; 176=1; 177=1; 178=1; 143=1.0; 179=1; 8=; 270=1; 271=1; 272=1; 145=1.0; 146=1.0; 273=1; 9=; 274=1; 275=1; 276=1; 42=1.0; 72=1; 3=; 73=1; 74=1; 75=1; 94=63'),
    ('Material "Global"',
     '0=MATERIAL; 5=21; 102={ACAD_REACTORS; 330=E; 102=}; 330=E; 100=AcDbMaterial; 1=Global; 2=; 70=0; 40=1.0; 71=1; 41=1.0; 91=-1023410177; 42=1.0; 72=1; 3=; 73=1; 74=1; 75=1; 44=0.5; 73=0; 45=1.0; 46=1.0; 77=1; 4=; 78=1; 79=1; 170=1; 48=1.0; 171=1; 6=; 172=1; 173=1; 174=1; 140=1.0; 141=1.0; 175=1; 7=; 176=1; 177=1; 178=1; 143=1.0; 179=1; 8=; 270=1; 271=1; 272=1; 145=1.0; 146=1.0; 273=1; 9=; 274=1; 275=1; 276=1; 42=1.0; 72=1; 3=; 73=1; 74=1; 75=1; 94=63'),
    ('Multiline style "Standard"',
     '0=MLINESTYLE; 5=22; 102={ACAD_REACTORS; 330=10; 102=}; 330=10; 100=AcDbMlineStyle; 2=Standard; 70=0; 3=; 62=256; 51=90.0; 52=90.0; 71=2; 49=0.5; 62=256; 6=BYLAYER; 49=-0.5; 62=256; 6=BYLAYER'),
    ('Multileader style "Standard"',
     '0=MLEADERSTYLE; 5=2C; 102={ACAD_REACTORS; 330=F; 102=}; 330=F; 100=AcDbMLeaderStyle; 179=2; 170=2; 171=1; 172=0; 90=2; 40=0.0; 41=0.0; 173=1; 91=-1056964608; 92=-2; 290=1; 42=2.0; 291=1; 43=8.0; 3=Standard; 44=4.0; 300=; 342=29; 174=1; 175=1; 176=0; 178=1; 93=-1056964608; 45=4.0; 292=0; 297=0; 46=4.0; 94=-1056964608; 47=1.0; 49=1.0; 140=1.0; 294=1; 141=0.0; 177=0; 142=1.0; 295=0; 296=0; 143=3.75; 271=0; 272=9; 273=9'),
    ('Dictionary of the two library variables',
     '0=DICTIONARY; 5=2D; 330=A; 100=AcDbDictionary; 280=1; 281=1; 3=CREATED_BY_EZDXF; 350=2E; 3=WRITTEN_BY_EZDXF; 350=31'),
    ('Variable "CREATED_BY_EZDXF"',
     '0=DICTIONARYVAR; 5=2E; 330=2D; 100=DictionaryVariables; 280=0; 1=1.4.3 @ 2026-08-12T10:02:26.972595+00:00'),
    ('Variable "WRITTEN_BY_EZDXF"',
     '0=DICTIONARYVAR; 5=31; 330=2D; 100=DictionaryVariables; 280=0; 1=1.4.3 @ 2026-08-12T10:02:26.973142+00:00'),
    ('End of the OBJECTS section',
     '0=ENDSEC'),
    ('End of the file',
     '0=EOF'),
]

TEMPLATES = {
    "header_static_a.txt": 1317,
    "header_static_b.txt": 46,
    "header_static_c.txt": 402,
    "objects_static.txt": 1018,
}


def pair(code, value):
    if not re.fullmatch(r"-?\d{1,4}", code):
        sys.exit("bad group code %r" % code)
    return ["%3s" % code, value]


def record(listing):
    lines = []
    for item in listing.split("; "):
        code, sep, value = item.partition("=")
        if not sep:
            sys.exit("pair without '=': %r" % item)
        lines += pair(code, value)
    return lines


def header_run(listing):
    lines = []
    for item in listing.split("; "):
        m = re.fullmatch(r"`(\$[A-Z0-9_]+)` (.*)", item)
        if not m:
            lines += record(item)
            continue
        lines += pair("9", m.group(1))
        for token in m.group(2).split(" "):
            if not re.fullmatch(r"\d+=\S*", token):
                sys.exit("bad header token %r in %s" % (token, m.group(1)))
            code, _, value = token.partition("=")
            lines += pair(code, value)
    return lines


def build_header_a():
    lines = []
    for label, listing in HEADER_RUNS:
        first, last = map(int, re.search(r"\(lines (\d+)-(\d+)\)$", label).groups())
        expect(len(lines) == first, "%s starts at %d, not %d" % (label, len(lines), first))
        lines += header_run(listing)
        expect(len(lines) == last + 1, "%s ends at %d, not %d" % (label, len(lines) - 1, last))
    lines += record("0=SECTION; 2=CLASSES")
    for name, cpp, app, flags, was_proxy, is_entity in CLASSES:
        lines += record("0=CLASS; 1=%s; 2=%s; 3=%s; 90=%s; 280=%s; 281=%s"
                        % (name, cpp, app, flags, was_proxy, is_entity))
    expect(len(lines) == 1120, "CLASSES end at %d" % len(lines))
    lines += record("0=ENDSEC")
    starts = {}
    for label, listing in TABLES_HEAD:
        starts[label] = len(lines)
        lines += record(listing)
    for label, line in [("Start of the TABLES section", 1122), ("VPORT table head", 1126),
                        ("Active viewport", 1138), ("End of the VPORT table", 1224),
                        ("LTYPE table head", 1226), ("Line type ByBlock", 1238),
                        ("End of the LTYPE table", 1304)]:
        expect(starts[label] == line, "%s at %d, not %d" % (label, starts[label], line))
    # The LAYER head ends on its lone " 70": the writer supplies the entry count.
    lines += record("0=TABLE; 2=LAYER; 5=1; 330=0; 100=AcDbSymbolTable") + [" 70"]
    expect(lines[507] == "__HANDSEED__" and lines[506] == "  5", "handle seed not at line 507")
    return lines


def build_records(listings, starts=()):
    lines = []
    at = []
    for _, listing in listings:
        at.append(len(lines))
        lines += record(listing)
    for index, line in starts:
        expect(at[index] == line, "record %d at %d, not %d" % (index, at[index], line))
    return lines


def check_handles(templates):
    defined = {}
    refs = []
    for name, lines in templates.items():
        for i in range(0, len(lines) - 1, 2):
            code, value = lines[i].strip(), lines[i + 1]
            # Group 5 of a HEADER variable is the handle seed, not a record handle.
            if code in ("5", "105") and value != "__HANDSEED__":
                handle = int(value, 16)
                expect(handle not in defined, "handle %X defined twice" % handle)
                defined[handle] = name
            elif code in ("330", "340", "342", "350", "390"):
                refs.append((name, i, int(value, 16)))
    expect(sorted(defined) == list(range(1, 0x32)), "record handles are not exactly 1..31")
    for name, i, handle in refs:
        expect(handle == 0 or handle in defined, "%s:%d names unknown handle %X" % (name, i, handle))


def expect(ok, message):
    if not ok:
        sys.exit("template check failed: " + message)


def main():
    templates = {
        "header_static_a.txt": build_header_a(),
        "header_static_b.txt": build_records(FIXED_LAYERS, [(0, 0), (1, 22)]),
        "header_static_c.txt": build_records(TABLES_TAIL),
        "objects_static.txt": build_records(
            OBJECTS,
            # Root dictionary, layout dictionary, plot styles, layouts; then the
            # materials, styles, variables and the two closing records.
            [(1, 4), (4, 82), (9, 160), (10, 178), (14, 214), (15, 338), (16, 462),
             (17, 586), (18, 710), (19, 834), (20, 874), (21, 970), (22, 990),
             (23, 1002), (24, 1014), (25, 1016)]),
    }
    check_handles(templates)
    here = os.path.dirname(os.path.abspath(__file__))
    for name, lines in templates.items():
        expect(len(lines) == TEMPLATES[name], "%s has %d lines, not %d"
               % (name, len(lines), TEMPLATES[name]))
        expect(all(l.isascii() and "\r" not in l and "\n" not in l for l in lines),
               name + " holds a non-ASCII or line-break character")
        expect(sum(l == "__HANDSEED__" for l in lines) == (name == "header_static_a.txt"),
               "handle seed placeholder misplaced in " + name)
        with open(os.path.join(here, name), "w", encoding="ascii", newline="\n") as f:
            f.write("".join(l + "\n" for l in lines))
        print("%s: %d lines" % (name, len(lines)))


if __name__ == "__main__":
    main()
