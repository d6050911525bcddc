; ModuleID = 'voice.c'
source_filename = "voice.c"
target datalayout = "e-m:e-p270:32:32-p271:32:32-p272:64:64-i64:64-i128:128-f80:128-n8:16:32:64-S128"
target triple = "x86_64-pc-linux-gnu"

; Function Attrs: nofree norecurse nosync nounwind memory(argmem: readwrite) uwtable
define dso_local void @my_dsp(i32 noundef %0, ptr nocapture noundef readonly %1, ptr nocapture noundef writeonly %2, i64 noundef %3, ptr nocapture noundef %4, i32 noundef %5, ptr nocapture noundef %6, i32 noundef %7) local_unnamed_addr #0 {
  %9 = sdiv i32 %5, 4
  %10 = icmp sgt i32 %0, 0
  br i1 %10, label %11, label %24

11:                                               ; preds = %8
  %12 = sitofp i32 %5 to float
  %13 = getelementptr inbounds i8, ptr %6, i64 8
  %14 = getelementptr inbounds i8, ptr %6, i64 12
  %15 = getelementptr inbounds i8, ptr %6, i64 16
  %16 = getelementptr inbounds i8, ptr %6, i64 24
  %17 = getelementptr inbounds i8, ptr %6, i64 20
  %18 = load i32, ptr %16, align 4, !tbaa !5
  %19 = load i32, ptr %17, align 4, !tbaa !11
  %20 = zext nneg i32 %0 to i64
  %21 = insertelement <2 x float> poison, float %12, i64 0
  %22 = shufflevector <2 x float> %21, <2 x float> poison, <2 x i32> zeroinitializer
  br label %25

23:                                               ; preds = %79
  store i32 %91, ptr %17, align 4, !tbaa !11
  br label %24

24:                                               ; preds = %23, %8
  ret void

25:                                               ; preds = %11, %79
  %26 = phi i64 [ 0, %11 ], [ %94, %79 ]
  %27 = phi i32 [ %19, %11 ], [ %91, %79 ]
  %28 = phi i32 [ %18, %11 ], [ %69, %79 ]
  %29 = getelementptr inbounds float, ptr %1, i64 %26
  %30 = load float, ptr %29, align 4, !tbaa !12
  %31 = fadd float %30, 1.000000e+00
  %32 = fmul float %31, 1.100000e+02
  %33 = fmul float %32, 0x3FF028F5C0000000
  %34 = insertelement <2 x float> poison, float %32, i64 0
  %35 = insertelement <2 x float> %34, float %33, i64 1
  %36 = fdiv <2 x float> %35, %22
  %37 = load <2 x float>, ptr %6, align 4, !tbaa !12
  %38 = fadd <2 x float> %37, %36
  %39 = fcmp ult <2 x float> %38, <float 1.000000e+00, float 1.000000e+00>
  %40 = fadd <2 x float> %38, <float -1.000000e+00, float -1.000000e+00>
  %41 = select <2 x i1> %39, <2 x float> %38, <2 x float> %40
  %42 = extractelement <2 x float> %41, i64 0
  %43 = tail call float @llvm.fmuladd.f32(float %42, float 2.000000e+00, float -1.000000e+00)
  store <2 x float> %41, ptr %6, align 4, !tbaa !12
  %44 = extractelement <2 x float> %41, i64 1
  %45 = tail call float @llvm.fmuladd.f32(float %44, float 2.000000e+00, float -1.000000e+00)
  %46 = fadd float %43, %45
  %47 = fmul float %46, 5.000000e-01
  %48 = load float, ptr %13, align 4, !tbaa !13
  %49 = fsub float %47, %48
  %50 = load float, ptr %14, align 4, !tbaa !14
  %51 = tail call float @llvm.fmuladd.f32(float %50, float 0xBFD99999A0000000, float %49)
  %52 = tail call float @llvm.fmuladd.f32(float %51, float 0x3FB99999A0000000, float %50)
  store float %52, ptr %14, align 4, !tbaa !14
  %53 = tail call float @llvm.fmuladd.f32(float %52, float 0x3FB99999A0000000, float %48)
  store float %53, ptr %13, align 4, !tbaa !13
  %54 = load float, ptr %29, align 4, !tbaa !12
  %55 = fcmp olt float %54, 0.000000e+00
  %56 = fneg float %54
  %57 = select i1 %55, float %56, float %54
  %58 = load float, ptr %15, align 4, !tbaa !15
  %59 = fcmp ogt float %57, %58
  %60 = select i1 %59, float 5.000000e-01, float 0x3F847AE140000000
  %61 = fsub float %57, %58
  %62 = tail call float @llvm.fmuladd.f32(float %60, float %61, float %58)
  store float %62, ptr %15, align 4, !tbaa !15
  %63 = fcmp ogt float %62, 0x3FC99999A0000000
  br i1 %63, label %66, label %64

64:                                               ; preds = %25
  %65 = fcmp olt float %62, 0x3FA99999A0000000
  br i1 %65, label %66, label %68

66:                                               ; preds = %64, %25
  %67 = phi i32 [ 1, %25 ], [ 0, %64 ]
  store i32 %67, ptr %16, align 4, !tbaa !5
  br label %68

68:                                               ; preds = %66, %64
  %69 = phi i32 [ %28, %64 ], [ %67, %66 ]
  %70 = fmul float %53, 2.000000e+00
  %71 = fcmp ogt float %70, 1.000000e+00
  br i1 %71, label %79, label %72

72:                                               ; preds = %68
  %73 = fcmp olt float %70, -1.000000e+00
  br i1 %73, label %79, label %74

74:                                               ; preds = %72
  %75 = fmul float %70, %70
  %76 = fmul float %70, %75
  %77 = fdiv float %76, 3.000000e+00
  %78 = fsub float %70, %77
  br label %79

79:                                               ; preds = %68, %72, %74
  %80 = phi float [ %78, %74 ], [ 1.000000e+00, %68 ], [ -1.000000e+00, %72 ]
  %81 = icmp eq i32 %69, 0
  %82 = fmul float %62, 5.000000e+00
  %83 = select i1 %81, float %82, float 1.000000e+00
  %84 = fmul float %80, %83
  %85 = sext i32 %27 to i64
  %86 = getelementptr inbounds float, ptr %4, i64 %85
  %87 = load float, ptr %86, align 4, !tbaa !12
  %88 = tail call float @llvm.fmuladd.f32(float %87, float 0x3FD3333340000000, float %84)
  store float %88, ptr %86, align 4, !tbaa !12
  %89 = add nsw i32 %27, 1
  %90 = icmp slt i32 %89, %9
  %91 = select i1 %90, i32 %89, i32 0
  %92 = tail call float @llvm.fmuladd.f32(float %87, float 5.000000e-01, float %84)
  %93 = getelementptr inbounds float, ptr %2, i64 %26
  store float %92, ptr %93, align 4, !tbaa !12
  %94 = add nuw nsw i64 %26, 1
  %95 = icmp eq i64 %94, %20
  br i1 %95, label %23, label %25, !llvm.loop !16
}

; Function Attrs: mustprogress nocallback nofree nosync nounwind speculatable willreturn memory(none)
declare float @llvm.fmuladd.f32(float, float, float) #1

attributes #0 = { nofree norecurse nosync nounwind memory(argmem: readwrite) uwtable "min-legal-vector-width"="0" "no-trapping-math"="true" "stack-protector-buffer-size"="8" "target-cpu"="x86-64" "target-features"="+cmov,+cx8,+fxsr,+mmx,+sse,+sse2,+x87" "tune-cpu"="generic" }
attributes #1 = { mustprogress nocallback nofree nosync nounwind speculatable willreturn memory(none) }

!llvm.module.flags = !{!0, !1, !2, !3}
!llvm.ident = !{!4}

!0 = !{i32 1, !"wchar_size", i32 4}
!1 = !{i32 8, !"PIC Level", i32 2}
!2 = !{i32 7, !"PIE Level", i32 2}
!3 = !{i32 7, !"uwtable", i32 2}
!4 = !{!"Debian clang version 19.1.7 (3~deb12u1)"}
!5 = !{!6, !10, i64 24}
!6 = !{!"", !7, i64 0, !7, i64 4, !7, i64 8, !7, i64 12, !7, i64 16, !10, i64 20, !10, i64 24}
!7 = !{!"float", !8, i64 0}
!8 = !{!"omnipotent char", !9, i64 0}
!9 = !{!"Simple C/C++ TBAA"}
!10 = !{!"int", !8, i64 0}
!11 = !{!6, !10, i64 20}
!12 = !{!7, !7, i64 0}
!13 = !{!6, !7, i64 8}
!14 = !{!6, !7, i64 12}
!15 = !{!6, !7, i64 16}
!16 = distinct !{!16, !17}
!17 = !{!"llvm.loop.mustprogress"}
